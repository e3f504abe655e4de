#!/usr/bin/env python3
"""A small tablet for Comanda Server, with Python's standard library only.

It does what a waiter's tablet does when a table orders: it authenticates,
opens the table (unless it is open already), places the first product on
sale on it and reads the table back with its total.

    python3 examples/python/tablet.py --port 2110 --key KEY [--host HOST] [--table 12]

One connection is one session: the socket stays open for every call, and
Session.Authenticate is its first call (docs/protocol.md).
"""

import argparse
import datetime
import json
import socket
import sys


class CallFailed(Exception):
    """A call the server answered with an error: its code and text."""

    def __init__(self, code, message):
        super().__init__(f"{message} ({code})")
        self.code = code


class Session:
    """One connection to the server: JSON-RPC 2.0, one JSON text per line."""

    def __init__(self, host, port, timeout=60):
        self._socket = socket.create_connection((host, port), timeout=timeout)
        self._lines = self._socket.makefile("r", encoding="utf-8", newline="\n")
        self._next_id = 1

    def close(self):
        self._lines.close()
        self._socket.close()

    def call(self, method, params=None):
        request = {"jsonrpc": "2.0", "id": self._next_id, "method": method}
        self._next_id += 1
        if params is not None:
            request["params"] = params
        self._socket.sendall((json.dumps(request, ensure_ascii=False) + "\n").encode("utf-8"))
        line = self._lines.readline()
        if not line:
            raise CallFailed(0, "the server closed the connection")
        response = json.loads(line)
        if "error" in response:
            raise CallFailed(response["error"]["code"], response["error"]["message"])
        return response["result"]

    def open(self, provider, params=None):
        """The rows of a provider, each a dict of column name to value."""
        packet = self.call("TServerMethods1.AS_GetRecords", {"ProviderName": provider, "Params": params or {}})
        names = [column["name"] for column in packet["columns"]]
        return [dict(zip(names, row)) for row in packet["rows"]]

    def execute(self, provider, params):
        return self.call("TServerMethods1.AS_Execute", {"ProviderName": provider, "Params": params})["rowsAffected"]


def first_product_on_sale(session):
    for group in session.open("dsGrupos"):
        products = session.open("dsProdutos", {"P1": group["ID"]})
        if products:
            return products[0]
    raise SystemExit("no product on sale")


def open_table(session, table, now):
    """The ID of the table's open order, opening the table when needed."""
    orders = session.open("dsIDComanda", {"P1": table, "P2": "A"})
    if not orders:
        session.execute("dsVendeItem", {
            "PMESA": table, "PSTATUS": "A", "PID_EMPRESA": 1, "PID_VENDEDOR": 1, "PID_CLIENTE": 1,
            "PTIPO_COMANDA": "MESA", "PQTDE_LUGARES": 2, "PDATA_ABERT": now.date().isoformat(),
            "PHORA_ABERT": now.strftime("%H:%M"), "PFECHOUMESA": "N"})
        orders = session.open("dsIDComanda", {"P1": table, "P2": "A"})
        print(f"table {table} opened, order {orders[-1]['ID']}")
    return orders[-1]["ID"]


def place_item(session, table, order, product, now):
    last_item = session.open("dsExisteMesa", {"P1": table})[0]["ITEM"] or 0
    session.execute("dsVendeItem2", {
        "PMESA": table, "PID_COMANDA": order, "PITEM": last_item + 1, "PID_VENDEDOR": 1,
        "PCODIGO_INTERNO": product["CODIGO"], "PPRODUTO": product["DESCRICAO"], "PCODGRUPO": product["GRUPO"],
        "PQTDE": 1, "PVALOR": product["VENDA"], "PTOTAL": product["VENDA"], "PUNIDADE": product["UNIDADE"],
        "PGTIN": product["CODIGO"], "PSTATUS": "A", "PSEL": "S", "PCANCELADO": "N", "PMEIAPIZZA": "NAO",
        "PIDPIZZA": 0, "PDETALHEITEM": "", "PTIPO_COMANDA": "MESA", "PECF_ICMS_ST": product["TECF"],
        "PDATA": now.date().isoformat(), "PHORA": now.strftime("%H:%M"), "PHORA_ABERT": now.strftime("%H:%M")})
    print(f"placed 1 x {product['DESCRICAO']} ({product['VENDA']:.2f}) on table {table}")


def show_table(session, table):
    print(f"table {table}:")
    for row in session.open("dsConsultaMesa", {"P1": table}):
        print(f"  {row['QTDE']:g} x {row['PRODUTO']}  {row['VALOR']:.2f}")
    total = session.open("dsTotalMesa", {"P1": table})[0]["TOTAL"]
    print(f"total {total:.2f}")


def main():
    parser = argparse.ArgumentParser(description="A small tablet: places an order and reads the table.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=211)
    parser.add_argument("--key", required=True, help="the server's access key (the file access-key of its state folder, or [server] access-key)")
    parser.add_argument("--table", type=int, default=12)
    args = parser.parse_args()

    session = Session(args.host, args.port)
    try:
        session.call("Session.Authenticate", [args.key])
        now = datetime.datetime.now()
        order = open_table(session, args.table, now)
        place_item(session, args.table, order, first_product_on_sale(session), now)
        show_table(session, args.table)
    except CallFailed as failure:
        print(failure, file=sys.stderr)
        return 1
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
