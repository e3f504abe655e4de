#!/usr/bin/env node
'use strict';
// Checks the server's OpenRPC document (rpc.discover) with the OpenRPC
// project's own tools, as an independent client author would:
//
//   validate   the document passes @open-rpc/schema-utils-js's validator and
//              its references resolve
//   conform    real calls on a running server: their parameters pass the
//              document's method call validator and their results match the
//              method's result schema
//   generate   @open-rpc/generator makes a TypeScript client of it whose types
//              name every method and provider operation with its typed
//              parameters and result, and that TypeScript accepts a typed
//              tablet written against them and refuses wrong calls
//
// Usage: node check-discovery.js validate|conform|generate --port N --key KEY
//        --out DIR [--host H] [--row-providers a,b,c]
// Prints one line per failed check and exits with 1 when any failed.

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { parseArgs } = require('util');
const Ajv = require('ajv');
const { validateOpenRPCDocument, parseOpenRPCDocument, MethodCallValidator } = require('@open-rpc/schema-utils-js');
const { connect } = require('../../../examples/javascript/comanda-connection');

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

// ---- validate

async function validate(document) {
  const result = validateOpenRPCDocument(document);
  check(result === true, `the OpenRPC validator refuses the document: ${JSON.stringify(result)}`);
  await parseOpenRPCDocument(document); // resolves every $ref, throws otherwise
}

// ---- conform

// Parameter values for opening each row provider on the demo database:
// numbers for integers, the open status for texts, a few known keys.
const SampleParams = {
  dsProdutos: { P1: 1 }, dsSaldo: { P1: '1001' }, dspAdicionais: { P1: '1001' }, dspConsRet: { P1: 1 },
  dspConsVendedor: { P1: 1 }, dsIDComanda: { P1: 12, P2: 'A' }, dsConsMesa: { P1: 'A' }, dspTotMesa: { P1: 'A', P2: 12 },
};

function sampleCalls(rowProviders) {
  const C = 'TServerMethods1.';
  const calls = [
    ['Session.Authenticate', null],
    ['rpc.discover', []],
    ['Server.Status', []],
    ['Server.PrintPending', [12]],
    [C + 'EchoString', ['olá']],
    [C + 'TrataValor', { Tipo: 'L', Valor: '1234,5' }],
    [C + 'ValorAdiantamento', [12]],
    [C + 'QuantidadeItensGrupo', ['', 12]],
    [C + 'AS_GetProviderNames', []],
    [C + 'AS_Execute', { ProviderName: 'dspReimp', Params: [0] }],
    [C + 'AS_GetRecords', { ProviderName: 'dsGrupos', Count: 2 }],
    [C + 'AS_DataRequest', ['dsGrupos', 1]],
    [C + 'AS_RowRequest', { ProviderName: 'dsProdutos', Params: { P1: 1 } }],
    [C + 'AS_ApplyUpdates', { ProviderName: 'dsGrupos', Delta: [
      { action: 'insert', new: { ID: 90, DESCRICAO: 'LANCHES' } },
      { action: 'update', old: { ID: 90, DESCRICAO: 'LANCHES' }, new: { DESCRICAO: 'LANCHES FRIOS' } },
      { action: 'delete', old: { ID: 91 } }] }],
  ];
  for (const provider of rowProviders)
    calls.push([C + 'AS_GetRecords', { ProviderName: provider, Params: SampleParams[provider] || null }]);
  return calls;
}

async function conform(document, options) {
  const dereferenced = await parseOpenRPCDocument(document);
  const validator = new MethodCallValidator(dereferenced);
  const ajv = new Ajv({ strict: false, allErrors: true });
  const connection = await connect(options);
  try {
    const providers = await connection.call('TServerMethods1.AS_GetProviderNames', []);
    const calls = sampleCalls(options.rowProviders);
    for (const provider of providers) calls.push(['TServerMethods1.AS_GetParams', [provider]]);
    for (let [method, params] of calls) {
      if (method === 'Session.Authenticate') params = [options.key];
      const refusal = validator.validate(method, params);
      check(Array.isArray(refusal) && refusal.length === 0, `${method} ${JSON.stringify(params)}: the document refuses the call: ${JSON.stringify(refusal)}`);
      const result = await connection.call(method, params).catch((e) => failures.push(`${method}: ${e.message}`));
      const schema = dereferenced.methods.find((m) => m.name === method).result.schema;
      const matches = ajv.validate(schema, result);
      check(matches, `${method} ${JSON.stringify(params)}: result ${JSON.stringify(result).slice(0, 300)} does not `
        + `match its schema: ${ajv.errorsText()}`);
    }
  } finally {
    connection.close();
  }
}

// ---- generate

// Type-checked against the generated types: a typed tablet that must compile,
// and calls the types must refuse.
const TypedTablet = `
import type {
  TServerMethods1ASGetRecords, TServerMethods1ASExecute, TServerMethods1ASApplyUpdates, TServerMethods1ASGetParams,
  TServerMethods1Imprime, SessionAuthenticate, ServerStatus, DataPacket, Delta, ProviderName, StatusReport,
} from './types';
declare const authenticate: SessionAuthenticate;
declare const getRecords: TServerMethods1ASGetRecords;
declare const execute: TServerMethods1ASExecute;
declare const applyUpdates: TServerMethods1ASApplyUpdates;
declare const getParams: TServerMethods1ASGetParams;
declare const imprime: TServerMethods1Imprime;
declare const status: ServerStatus;
export async function tablet(): Promise<number> {
  const ok: boolean = await authenticate('key');
  const packet: DataPacket = await getRecords('dsProdutos', 10, { P1: 1 });
  const column: string = packet.columns[0].name + packet.columns[0].type;
  const more: boolean = packet.eof;
  const provider: ProviderName = 'dsVendeItem2';
  const size: number | undefined = (await getParams(provider))[0].size;
  const affected: number = (await execute('dsImprime', [12])).rowsAffected;
  const delta: Delta = [{ action: 'delete', old: { ID: 1 } }, { action: 'insert', new: { ID: 2, DESCRICAO: 'X' } }];
  const result = await applyUpdates('dsGrupos', delta, 0);
  const printed: null = await imprime();
  const report: StatusReport = await status();
  const waiting: number = report.printers.length + report.printerCount + report.sessions.length + report.sessionCount;
  // @ts-expect-error: not a provider
  await getRecords('dsNoSuchProvider');
  // @ts-expect-error: a delta is an array of changes
  await applyUpdates('dsGrupos', { action: 'delete', old: { ID: 1 } });
  // @ts-expect-error: an unknown change
  await applyUpdates('dsGrupos', [{ action: 'upsert', new: { ID: 1 } }]);
  return result.applied + result.errors.length + affected + column.length + (size ?? 0) + Number(ok && more) + Number(printed)
    + waiting;
}
`;

// The generated module's declarations without the client class after them:
// the class's members are named after the methods, and a TypeScript member
// cannot be named "TServerMethods1.EchoString".
function generatedTypes(indexTs) {
  const start = indexTs.search(/^export (type|interface) /m);
  const end = indexTs.indexOf('export interface Options');
  check(start >= 0 && end > start, 'the generated client has no types before its class');
  return indexTs.slice(start, end);
}

function typeName(method) {
  return method.split(/[^A-Za-z0-9]/).map((part) => part.charAt(0).toUpperCase() + part.slice(1)).join('');
}

function checkGeneratedTypes(document, types) {
  for (const method of document.methods) {
    const declaration = types.match(new RegExp(`^export type ${typeName(method.name)} = \\((.*)\\) => Promise<(\\w+)>;$`, 'm'));
    check(declaration, `the generated client has no type for ${method.name}`);
    if (declaration && method.name.includes('.AS_') && method.name !== 'TServerMethods1.AS_GetProviderNames')
      check(declaration[1].startsWith('ProviderName: ProviderName'), `${method.name} does not take a ProviderName: ${declaration[1]}`);
  }
  const providers = types.match(/^export type ProviderName = (.*);$/m);
  check(providers, 'the generated client has no ProviderName type');
  const names = providers ? providers[1].split(' | ').map((n) => JSON.parse(n)) : [];
  const published = document.components.schemas.ProviderName.enum;
  check(JSON.stringify(names) === JSON.stringify(published), `ProviderName names ${names}, not ${published}`);
  for (const type of ['DataPacket', 'Delta', 'ExecuteResult', 'ApplyUpdatesResult', 'ParamValues', 'dsVendeItem2Params'])
    check(new RegExp(`^export (type|interface) ${typeName(type)}\\b`, 'm').test(types), `the generated client has no type ${type}`);
}

function generate(document, out) {
  const documentFile = path.join(out, 'openrpc.json');
  fs.writeFileSync(documentFile, JSON.stringify(document));
  const generator = require.resolve('@open-rpc/generator/build/cli.js');
  execFileSync(process.execPath, [generator, 'generate', '-d', documentFile, '-o', path.join(out, 'generated'),
    '-t', 'client', '-l', 'typescript', '-n', 'comanda-tablet'], { stdio: ['ignore', 'ignore', 'inherit'] });
  const indexTs = fs.readFileSync(path.join(out, 'generated', 'client', 'typescript', 'src', 'index.ts'), 'utf8');
  const types = generatedTypes(indexTs);
  checkGeneratedTypes(document, types);

  fs.writeFileSync(path.join(out, 'types.ts'), types);
  fs.writeFileSync(path.join(out, 'tablet.ts'), TypedTablet);
  const tsc = require.resolve('typescript/bin/tsc');
  try {
    execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2020', '--moduleResolution', 'node',
      path.join(out, 'tablet.ts')], { encoding: 'utf8' });
  } catch (error) {
    failures.push(`TypeScript refuses a tablet typed with the generated client:\n${error.stdout}`);
  }
}

async function main() {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      host: { type: 'string', default: '127.0.0.1' }, port: { type: 'string' }, key: { type: 'string' },
      out: { type: 'string' }, 'row-providers': { type: 'string', default: '' },
    },
  });
  const options = { host: values.host, port: Number(values.port), key: values.key,
    rowProviders: values['row-providers'].split(',').filter(Boolean) };
  const connection = await connect(options);
  const document = await connection.call('rpc.discover', []);
  connection.close();
  fs.mkdirSync(values.out, { recursive: true });

  const step = positionals[0];
  if (step === 'validate') await validate(document);
  else if (step === 'conform') await conform(document, options);
  else if (step === 'generate') generate(document, values.out);
  else throw new Error(`unknown step ${step}: validate, conform or generate`);
  for (const failure of failures) console.log(failure);
  process.exitCode = failures.length === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log(error.stack || error.message);
  process.exitCode = 1;
});
