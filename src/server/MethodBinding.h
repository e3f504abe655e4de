#pragma once

#include "server/RemoteMethod.h"
#include "server/TServerMethods1.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// Remote methods made from the member functions of TServerMethods1: the
// published parameter types, their optionality and the result type follow
// from the member's signature, and each argument reaches the parameter of
// its own position. Only the parameter names and shapes are written by hand,
// as many as the member has parameters (checked when compiling).
namespace comanda::server::binding {

// The published type of a parameter or result of C++ type T.
template <typename T>
constexpr ValueType publishedType()
{
    if constexpr (std::is_void_v<T>)
        return ValueType::None;
    else if constexpr (std::is_same_v<T, QString>)
        return ValueType::Text;
    else if constexpr (std::is_same_v<T, int>)
        return ValueType::Integer;
    else if constexpr (std::is_same_v<T, double>)
        return ValueType::Float;
    else if constexpr (std::is_same_v<T, bool>)
        return ValueType::Boolean;
    else {
        static_assert(std::is_same_v<T, QJsonValue> || std::is_same_v<T, QJsonObject> || std::is_same_v<T, QJsonArray>,
                      "a type the tablets cannot be given");
        return ValueType::Json;
    }
}

// How a parameter of C++ type T is published and read from its already
// converted JSON value (MethodDirectory::bindArguments).
template <typename T>
struct Argument {
    static constexpr ValueType type = publishedType<T>();
    static constexpr bool optional = false;
    static T read(const QJsonValue &v)
    {
        if constexpr (std::is_same_v<T, QString>)
            return v.toString();
        else if constexpr (std::is_same_v<T, int>)
            return v.toInt();
        else if constexpr (std::is_same_v<T, double>)
            return v.toDouble();
        else if constexpr (std::is_same_v<T, bool>)
            return v.toBool();
        else
            return v;
    }
};
// A parameter the caller may leave out: empty when it did.
template <typename T>
struct Argument<std::optional<T>> {
    static constexpr ValueType type = Argument<T>::type;
    static constexpr bool optional = true;
    static std::optional<T> read(const QJsonValue &v)
    {
        if (v.isNull() || v.isUndefined())
            return std::nullopt;
        return Argument<T>::read(v);
    }
};

// A parameter's published name and shape.
struct ParamName {
    ParamName(const char *name, Shape shape = Shape::Plain) : name(name), shape(shape) {}
    const char *name;
    Shape shape;
};

template <typename Member>
struct Signature;

template <typename R, typename... A>
struct Signature<R (TServerMethods1::*)(A...)> {
    using Result = R;
    static constexpr std::size_t arity = sizeof...(A);

    // True when no required parameter follows an optional one.
    static constexpr bool optionalsTrail()
    {
        constexpr std::array<bool, arity + 1> optional{Argument<std::remove_cvref_t<A>>::optional..., true};
        for (std::size_t i = 1; i < arity; ++i) {
            if (optional[i - 1] && !optional[i])
                return false;
        }
        return true;
    }

    template <std::size_t... I>
    static QList<MethodParam> params([[maybe_unused]] const ParamName *names, std::index_sequence<I...>)
    {
        return {MethodParam{QLatin1String(names[I].name), Argument<std::remove_cvref_t<A>>::type,
                            Argument<std::remove_cvref_t<A>>::optional, names[I].shape}...};
    }

    template <auto Member, std::size_t... I>
    static QJsonValue call(TServerMethods1 &module, [[maybe_unused]] const QList<QJsonValue> &args, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            (module.*Member)(Argument<std::remove_cvref_t<A>>::read(args.at(I))...);
            return QJsonValue();
        } else {
            return QJsonValue((module.*Member)(Argument<std::remove_cvref_t<A>>::read(args.at(I))...));
        }
    }
};

template <typename Member>
struct WriterSignature;

// A member that writes its result into the QByteArray it is given first.
template <typename... A>
struct WriterSignature<void (TServerMethods1::*)(QByteArray &, A...)> {
    static constexpr std::size_t arity = sizeof...(A);
    using Arguments = std::tuple<std::remove_cvref_t<A>...>;

    template <auto Member, std::size_t... I>
    static void call(TServerMethods1 &module, [[maybe_unused]] const QList<QJsonValue> &args, QByteArray &out,
                     std::index_sequence<I...>)
    {
        (module.*Member)(out, Argument<std::remove_cvref_t<A>>::read(args.at(I))...);
    }
};

template <typename Member>
struct ArgumentsOf;

template <typename R, typename... A>
struct ArgumentsOf<R (TServerMethods1::*)(A...)> {
    using type = std::tuple<std::remove_cvref_t<A>...>;
};

// The remote method `name` running `Member`; `names` has one entry per
// parameter of the member, in declared order.
template <auto Member, std::size_t N>
RemoteMethod make(const char *name, const ParamName *names, const char *summary, Shape resultShape)
{
    using S = Signature<decltype(Member)>;
    static_assert(S::arity == N, "one name per parameter of the member function");
    static_assert(S::optionalsTrail(), "optional parameters come last");
    return RemoteMethod{QLatin1String(name),
                        S::params(names, std::make_index_sequence<N>()),
                        publishedType<typename S::Result>(),
                        resultShape,
                        QLatin1String(summary),
                        [](TServerMethods1 &module, const QList<QJsonValue> &args) {
                            return S::template call<Member>(module, args, std::make_index_sequence<N>());
                        }};
}

template <auto Member, std::size_t N>
RemoteMethod bind(const char *name, const ParamName (&names)[N], const char *summary, Shape resultShape = Shape::Plain)
{
    return make<Member, N>(name, names, summary, resultShape);
}

// The same, whose result `Writer` (a member taking the same parameters
// after the QByteArray it writes into) writes straight as JSON text.
template <auto Member, auto Writer, std::size_t N>
RemoteMethod bind(const char *name, const ParamName (&names)[N], const char *summary, Shape resultShape)
{
    using W = WriterSignature<decltype(Writer)>;
    static_assert(std::is_same_v<typename W::Arguments, typename ArgumentsOf<decltype(Member)>::type>,
                  "the writer takes the member's parameters");
    RemoteMethod method = make<Member, N>(name, names, summary, resultShape);
    method.write = [](TServerMethods1 &module, const QList<QJsonValue> &args, QByteArray &out) {
        W::template call<Writer>(module, args, out, std::make_index_sequence<N>());
    };
    return method;
}

// A member without parameters.
template <auto Member>
RemoteMethod bind(const char *name, const char *summary, Shape resultShape = Shape::Plain)
{
    return make<Member, 0>(name, nullptr, summary, resultShape);
}

} // namespace comanda::server::binding
