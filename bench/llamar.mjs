// One llamar() round trip from JavaScript: arguments to JSON, into the WebAssembly core, the
// rule, the answer back and parsed.  Prints microseconds per call.
//   node bench/llamar.mjs [vueltas]
import { llamar } from '../web/js/motor.js';

const FINDE = {
  nombre: 'Fin de semana', cortesia: 5, minimo: 600,
  tramos: [{ hasta: 60, precio: 650 }, { hasta: 120, precio: 1050 }], extraCada: 30, extraPrecio: 300,
};
const vueltas = Number(process.argv[2]) || 200000;

const casos = [
  ['tarifas.euros', [123456]],
  ['tarifas.precioEstancia', [126.5, FINDE]],
  ['tarifas.totalTicket', [[
    { nombre: 'Estancia', precio: 1050, iva: 21, cantidad: 1 },
    { nombre: 'Zumo', precio: 250, iva: 10, cantidad: 2 },
  ]]],
];

for (const [regla, args] of casos) {
  for (let i = 0; i < 20000; i++) llamar(regla, ...args);  // warm-up: let the engine tier up
  const inicio = process.hrtime.bigint();
  for (let i = 0; i < vueltas; i++) llamar(regla, ...args);
  const ns = Number(process.hrtime.bigint() - inicio);
  console.log(`${regla.padEnd(24)} ${(ns / vueltas / 1000).toFixed(2)} µs por llamada (${vueltas} vueltas)`);
}
