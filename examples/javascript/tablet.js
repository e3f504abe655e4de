#!/usr/bin/env node
'use strict';
// A small tablet for Comanda Server in JavaScript (Node.js, jayson): it
// authenticates, opens the table (unless it is open already), places the
// first product on sale on it and reads the table back with its total.
//
//   npm ci && node tablet.js --port 2110 --key KEY [--host HOST] [--table 12]

const { parseArgs } = require('util');
const { connect } = require('./comanda-connection');

const Class = 'TServerMethods1.';

// The rows of a provider, each an object of column name to value.
async function open(connection, provider, params = {}) {
  const packet = await connection.call(Class + 'AS_GetRecords', { ProviderName: provider, Params: params });
  return packet.rows.map((row) => Object.fromEntries(packet.columns.map((column, i) => [column.name, row[i]])));
}

async function execute(connection, provider, params) {
  return (await connection.call(Class + 'AS_Execute', { ProviderName: provider, Params: params })).rowsAffected;
}

async function firstProductOnSale(connection) {
  for (const group of await open(connection, 'dsGrupos')) {
    const products = await open(connection, 'dsProdutos', { P1: group.ID });
    if (products.length > 0) return products[0];
  }
  throw new Error('no product on sale');
}

// The ID of the table's open order, opening the table when needed.
async function openTable(connection, table, day, time) {
  let orders = await open(connection, 'dsIDComanda', { P1: table, P2: 'A' });
  if (orders.length === 0) {
    await execute(connection, 'dsVendeItem', {
      PMESA: table, PSTATUS: 'A', PID_EMPRESA: 1, PID_VENDEDOR: 1, PID_CLIENTE: 1, PTIPO_COMANDA: 'MESA',
      PQTDE_LUGARES: 2, PDATA_ABERT: day, PHORA_ABERT: time, PFECHOUMESA: 'N',
    });
    orders = await open(connection, 'dsIDComanda', { P1: table, P2: 'A' });
    console.log(`table ${table} opened, order ${orders[orders.length - 1].ID}`);
  }
  return orders[orders.length - 1].ID;
}

async function placeItem(connection, table, order, product, day, time) {
  const lastItem = (await open(connection, 'dsExisteMesa', { P1: table }))[0].ITEM || 0;
  await execute(connection, 'dsVendeItem2', {
    PMESA: table, PID_COMANDA: order, PITEM: lastItem + 1, PID_VENDEDOR: 1, PCODIGO_INTERNO: product.CODIGO,
    PPRODUTO: product.DESCRICAO, PCODGRUPO: product.GRUPO, PQTDE: 1, PVALOR: product.VENDA, PTOTAL: product.VENDA,
    PUNIDADE: product.UNIDADE, PGTIN: product.CODIGO, PSTATUS: 'A', PSEL: 'S', PCANCELADO: 'N', PMEIAPIZZA: 'NAO',
    PIDPIZZA: 0, PDETALHEITEM: '', PTIPO_COMANDA: 'MESA', PECF_ICMS_ST: product.TECF, PDATA: day, PHORA: time,
    PHORA_ABERT: time,
  });
  console.log(`placed 1 x ${product.DESCRICAO} (${product.VENDA.toFixed(2)}) on table ${table}`);
}

async function showTable(connection, table) {
  console.log(`table ${table}:`);
  for (const row of await open(connection, 'dsConsultaMesa', { P1: table }))
    console.log(`  ${row.QTDE} x ${row.PRODUTO}  ${row.VALOR.toFixed(2)}`);
  const total = (await open(connection, 'dsTotalMesa', { P1: table }))[0].TOTAL;
  console.log(`total ${total.toFixed(2)}`);
}

async function main() {
  const { values } = parseArgs({
    options: {
      host: { type: 'string', default: '127.0.0.1' },
      port: { type: 'string', default: '211' },
      key: { type: 'string' },
      table: { type: 'string', default: '12' },
    },
  });
  if (!values.key) throw new Error('--key KEY is needed (the server\'s access key: the file access-key of its state folder, or [server] access-key)');
  const table = Number(values.table);
  const connection = await connect({ host: values.host, port: Number(values.port), key: values.key });
  try {
    const now = new Date();
    const day = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    const time = `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
    const order = await openTable(connection, table, day, time);
    await placeItem(connection, table, order, await firstProductOnSale(connection), day, time);
    await showTable(connection, table);
  } finally {
    connection.close();
  }
}

main().catch((error) => {
  console.error(error.code ? `${error.message} (${error.code})` : error.message);
  process.exitCode = 1;
});
