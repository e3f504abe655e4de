/*
 * Turns a request line into RequestFields through simdjson, or into nothing when Qt's reader has
 * to decide. read() copies the line into a padded buffer, parses it there and walks the top-level
 * members, while the toQt() overloads convert each value recursively. A NotForTheFastPath thrown
 * at any depth becomes an empty result in read(). The buffers are reused by the next call, so a
 * reader serves one call at a time.
 */
#include "server/RequestReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <simdjson.h>
#include <string_view>
#include <vector>

namespace comanda::server {

namespace dom = simdjson::dom;

struct RequestReader::Parser {
    dom::parser parser{RequestReader::MaxFastLineBytes};
    std::vector<char> padded; // the line with simdjson's padding after it
};

namespace {

// 2^63: whole doubles below it in magnitude are held as integers.
constexpr double Int64Limit = 9223372036854775808.0;

// Thrown inside a conversion that meets what Qt would read otherwise.
struct NotForTheFastPath {};

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QJsonValue toQt(dom::element element);

QJsonValue toQt(dom::object object)
{
    QJsonObject out;
    for (const dom::key_value_pair member : object) {
        const QString key = text(member.key);
        if (out.contains(key))
            throw NotForTheFastPath{};
        out.insert(key, toQt(member.value));
    }
    return out;
}

QJsonValue toQt(dom::element element)
{
    switch (element.type()) {
    case dom::element_type::OBJECT:
        return toQt(dom::object(element));
    case dom::element_type::ARRAY: {
        QJsonArray out;
        for (const dom::element item : dom::array(element))
            out.append(toQt(item));
        return out;
    }
    case dom::element_type::STRING:
        return text(std::string_view(element));
    case dom::element_type::INT64:
        return QJsonValue(static_cast<qint64>(int64_t(element)));
    case dom::element_type::UINT64:
        // Holds values above the signed 64-bit range, so 9223372036854775808 becomes a double.
        return QJsonValue(static_cast<double>(uint64_t(element)));
    case dom::element_type::DOUBLE: {
        const double d = double(element);
        if (d == 0 && std::signbit(d))
            throw NotForTheFastPath{};
        // 1e3 becomes the integer 1000; 1.5 and 1e19 stay doubles. The strict bound keeps the cast
        // within qint64.
        if (d == std::trunc(d) && std::fabs(d) < Int64Limit)
            return QJsonValue(static_cast<qint64>(d));
        return QJsonValue(d);
    }
    case dom::element_type::BOOL:
        return bool(element);
    case dom::element_type::NULL_VALUE:
        return QJsonValue(QJsonValue::Null);
    }
    throw NotForTheFastPath{};
}

} // namespace

RequestReader::RequestReader() : parser_(std::make_unique<Parser>()) {}

RequestReader::~RequestReader() = default;

std::optional<RequestFields> RequestReader::read(const QByteArray &line)
{
    if (line.size() > MaxFastLineBytes)
        return std::nullopt;
    const auto size = static_cast<size_t>(line.size());
    parser_->padded.resize(size + simdjson::SIMDJSON_PADDING);
    std::memcpy(parser_->padded.data(), line.constData(), size);
    // The depth limit is set by the first allocation; later ones come only when a line exceeds the
    // capacity. With the floor of 1024, a 200-byte line and then a 900-byte one allocate once.
    if (parser_->parser.capacity() < size || parser_->parser.max_depth() != MaxFastDepth) {
        if (parser_->parser.allocate(std::max<size_t>(size, 1024), MaxFastDepth) != simdjson::SUCCESS)
            return std::nullopt;
    }
    dom::object request;
    // With false, simdjson relies on the padding already there and makes no copy; get() also fails
    // when the root is not an object.
    if (parser_->parser.parse(parser_->padded.data(), size, false).get(request) != simdjson::SUCCESS)
        return std::nullopt;
    try {
        RequestFields fields;
        std::vector<std::string_view> seen;
        for (const dom::key_value_pair member : request) {
            // The top level never becomes a QJsonObject, so its duplicates are looked for here.
            if (std::find(seen.begin(), seen.end(), member.key) != seen.end())
                return std::nullopt;
            seen.push_back(member.key);
            // Converted even for members ignored below, since a duplicate key inside one must
            // still reject the line.
            const QJsonValue value = toQt(member.value);
            if (member.key == "id") {
                fields.hasId = true;
                fields.id = value;
            } else if (member.key == "jsonrpc") {
                fields.jsonrpc = value;
            } else if (member.key == "method") {
                fields.method = value;
            } else if (member.key == "params") {
                fields.params = value;
            }
        }
        return fields;
    } catch (const NotForTheFastPath &) {
        return std::nullopt;
    }
}

} // namespace comanda::server
