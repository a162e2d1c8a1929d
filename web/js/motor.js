// The rule core, seen from JavaScript.
//
// Every money and business rule lives in the C++ core, compiled to web/wasm/nucleo.wasm. This
// module loads it once (top-level await, so importing a rule module is enough, in a browser and in
// Node 20 alike) and offers one call: llamar('modulo.regla', ...args) sends the arguments as a JSON
// list and gives back the rule's value, or throws Error with the core's Spanish text.
//
// The core is a WASI "reactor": it asks the host for a handful of system calls that the rules
// never use for real (writing to a console, for instance). The page answers all of them with
// "not supported".

const URL_NUCLEO = new URL('../wasm/nucleo.wasm', import.meta.url);

// WASI's "function not supported" error number.
const ENOSYS = 52;
const noSoportada = () => ENOSYS;
const wasi = new Proxy({
  fd_write: noSoportada,
  fd_seek: noSoportada,
  fd_close: noSoportada,
  proc_exit: codigo => { throw new Error(`El motor de reglas terminó (${codigo})`); },
}, {
  // Any other WASI call a future rule might pull in gets the same answer instead of a failed load.
  get: (stubs, nombre) => (nombre in stubs ? stubs[nombre] : noSoportada),
});
const IMPORTACIONES = { wasi_snapshot_preview1: wasi };

const enNode = typeof process !== 'undefined' && !!process.versions?.node
  && typeof window === 'undefined';

async function cargar() {
  if (enNode) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.instantiate(await readFile(URL_NUCLEO), IMPORTACIONES);
  }
  const respuesta = await fetch(URL_NUCLEO);
  if (!respuesta.ok) throw new Error(`No se ha podido cargar el motor de reglas (${respuesta.status})`);
  // Compiled as it arrives, the response handed over as it is: a copy kept for a second try
  // would pass every byte through this thread, which the first screen is waiting for. Streaming
  // needs the file labelled application/wasm; labelled otherwise, it is read whole first.
  const tipo = respuesta.headers.get('content-type') ?? '';
  if (WebAssembly.instantiateStreaming && /^application\/wasm\s*(;|$)/i.test(tipo)) {
    return WebAssembly.instantiateStreaming(respuesta, IMPORTACIONES);
  }
  return WebAssembly.instantiate(await respuesta.arrayBuffer(), IMPORTACIONES);
}

const { module: modulo, instance } = await cargar();

let exp = null;          // the live instance's exports
let entrada = 0;         // address of our reusable input buffer inside the module
let capacidad = 0;       // its size in bytes
let reiniciando = null;  // a pending asynchronous re-instantiation, when a synchronous one failed

let bloque = 0;           // address of the block bytes are written into in place (memoriaParaBytes)
let largoBloque = 0;

function usar(instancia) {
  exp = instancia.exports;
  exp._initialize?.();
  entrada = 0;
  capacidad = 0;
  bloque = 0;
  largoBloque = 0;
}
usar(instance);

// After a failed call the module's memory may be half-changed; a fresh instance gives the next call a
// clean core. The compiled module is kept, so this costs only the instantiation.
function reiniciar() {
  exp = null;
  try {
    usar(new WebAssembly.Instance(modulo, IMPORTACIONES));
  } catch {
    reiniciando = WebAssembly.instantiate(modulo, IMPORTACIONES).then(i => {
      usar(i);
      reiniciando = null;
    });
  }
}

const codificador = new TextEncoder();
const decodificador = new TextDecoder();

function asegurarEntrada(bytes) {
  if (bytes <= capacidad) return;
  if (entrada) exp.liberar(entrada);
  capacidad = Math.max(bytes, 2 * capacidad, 1024);
  entrada = exp.reservar(capacidad);
  if (!entrada) {
    capacidad = 0;
    throw new Error('El motor de reglas se ha quedado sin memoria');
  }
}

// Calls the core's rule `nombre` with the given arguments; returns its value or throws Error.
export function llamar(nombre, ...args) {
  if (!exp) {
    throw new Error(reiniciando ? 'El motor de reglas se está reiniciando; inténtalo de nuevo'
      : 'El motor de reglas no está disponible');
  }
  let argumentos;
  try {
    argumentos = JSON.stringify(args);
  } catch {
    throw new Error(`Datos no válidos para ${nombre}`);
  }
  const nombreTexto = String(nombre);
  // UTF-8 never takes more than three bytes per UTF-16 unit.
  asegurarEntrada(3 * (nombreTexto.length + argumentos.length));
  let memoria = new Uint8Array(exp.memory.buffer, entrada, capacidad);
  const n = codificador.encodeInto(nombreTexto, memoria).written;
  const a = codificador.encodeInto(argumentos, memoria.subarray(n)).written;
  let direccion;
  try {
    direccion = exp.llamar(entrada, n, entrada + n, a);
  } catch {
    // A trap, or the host's own stack running out inside the module: either way the instance
    // stopped half-way and cannot be trusted for the next call.
    reiniciar();
    throw new Error(`Error interno del motor de reglas en ${nombreTexto}`);
  }
  const largo = exp.longitudResultado();
  // The memory may have grown during the call: view it afresh.
  memoria = new Uint8Array(exp.memory.buffer, direccion, largo);
  const respuesta = JSON.parse(decodificador.decode(memoria));
  if (Object.hasOwn(respuesta, 'error')) throw new Error(respuesta.error);
  return respuesta.ok;
}

// A view of `largo` bytes of the module's own memory, for bytes a rule will read (llamarBytes
// takes them from there with no copy): tens of megabytes written elsewhere first would be
// written twice, into fresh memory each time. One block, kept between calls and moved when a
// call needs more; its first `conservar` bytes go along. Valid until the next call into the
// module (which may grow its memory); soltarMemoriaParaBytes() hands the block back.
export function memoriaParaBytes(largo, conservar = 0) {
  if (!exp) throw new Error('El motor de reglas no está disponible');
  if (largo > largoBloque) {
    const nuevo = exp.reservar(largo);
    if (!nuevo) throw new Error('El motor de reglas se ha quedado sin memoria');
    if (bloque) {
      new Uint8Array(exp.memory.buffer).copyWithin(nuevo, bloque, bloque + Math.min(conservar, largoBloque));
      exp.liberar(bloque);
    }
    bloque = nuevo;
    largoBloque = largo;
  }
  return new Uint8Array(exp.memory.buffer, bloque, largo);
}

export function soltarMemoriaParaBytes() {
  if (exp && bloque) exp.liberar(bloque);
  bloque = 0;
  largoBloque = 0;
}

// Calls the core's rule `nombre` with one argument, the bytes of a file (a Uint8Array or an
// ArrayBuffer), handed over as they are instead of inside a JSON text.
export function llamarBytes(nombre, bytes) {
  if (!exp) {
    throw new Error(reiniciando ? 'El motor de reglas se está reiniciando; inténtalo de nuevo'
      : 'El motor de reglas no está disponible');
  }
  const datos = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const nombreTexto = String(nombre);
  // Bytes already in the block of memoriaParaBytes are read there; only the name is written.
  const enSitio = bloque !== 0 && datos.buffer === exp.memory.buffer && datos.byteOffset >= bloque
    && datos.byteOffset + datos.length <= bloque + largoBloque;
  let direccionNombre;
  let direccionDatos;
  let largoNombre;
  if (enSitio) {
    direccionDatos = datos.byteOffset;
    asegurarEntrada(3 * nombreTexto.length);
    direccionNombre = entrada;
    largoNombre = codificador.encodeInto(nombreTexto, new Uint8Array(exp.memory.buffer, entrada, capacidad)).written;
  } else {
    const nombreBytes = codificador.encode(nombreTexto);
    direccionNombre = exp.reservar(datos.length + nombreBytes.length);
    if (!direccionNombre) throw new Error('El archivo es demasiado grande para leerlo aquí');
    largoNombre = nombreBytes.length;
    direccionDatos = direccionNombre + largoNombre;
    const memoria = new Uint8Array(exp.memory.buffer, direccionNombre, datos.length + largoNombre);
    memoria.set(nombreBytes, 0);
    memoria.set(datos, largoNombre);
  }
  let direccion;
  try {
    direccion = exp.llamarConBytes(direccionNombre, largoNombre, direccionDatos, datos.length);
  } catch {
    reiniciar();
    throw new Error(`Error interno del motor de reglas en ${nombreTexto}`);
  }
  const largo = exp.longitudResultado();
  const respuesta = JSON.parse(decodificador.decode(new Uint8Array(exp.memory.buffer, direccion, largo)));
  if (!enSitio) exp.liberar(direccionNombre);
  if (Object.hasOwn(respuesta, 'error')) throw new Error(respuesta.error);
  return respuesta.ok;
}
