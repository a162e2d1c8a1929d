// "Traer mis datos": the side panel that brings families, parties or café products from the
// park's old program. A file dropped or chosen (or a pasted block) becomes rows (the readers of
// the rule core, through importar.js); the kind and the columns are guessed from the titles and
// can be corrected (in the selects or by dragging a column onto a field); the preview counts what
// is new, already here, past or faulty, and "Importar" converts the rows a slice at a time under a
// progress bar, then appends the new records in one batch, logged in `importaciones`, which can be
// undone that day.
//
// Exported: leerArchivoImportar(archivo), prepararImportar(filas, nombre), pintarImportar(),
// soltarColumna(campo, { col } | { desde }) (a column dragged onto a field), guardarImportar(),
// deshacerImportar(id), abrirImportar(), tarjetaImportar() (the settings card).
import { D, E, CAT, guardar } from '../estado.js';
import { esc, avisar, abrirPanel, cabPanel, cerrarPanel, alCerrarPanel, hhmm, iso } from '../util.js';
import { repintar } from '../vista.js';
import { euros } from '../tarifas.js';
import { ganchos } from '../ganchos.js';
import {
  TIPOS, CAMPOS, NOMBRES_CAMPO, leerCSV, leerTextoBytes, leerXlsx, mapear, detectar, convertir, convertirPorPartes,
} from '../importar.js';

const PLURAL = { familias: 'familias', fiestas: 'fiestas', productos: 'productos' };
const MAX_FALLOS = 5;
const MAX_MUESTRA = 6;

// The import under way, in memory only: { filas, nombre, tipo, mapa, lote, res }.
let IMP = null;
alCerrarPanel.push(() => {
  IMP = null;
});

// ---------------------------------------------------------------------------------------------
// Reading

export async function leerArchivoImportar(archivo) {
  if (!archivo) return;
  const nombre = String(archivo.name ?? '');
  if (/\.xls$/i.test(nombre)) {
    avisar('Ese Excel es del formato antiguo (.xls): ábrelo y guárdalo como .xlsx o CSV');
    return;
  }
  let filas;
  try {
    const bytes = new Uint8Array(await archivo.arrayBuffer());
    filas = /\.xlsx$/i.test(nombre) ? leerXlsx(bytes) : leerTextoBytes(bytes);
  } catch (e) {
    avisar(`No se pudo leer: ${e?.message ?? e}`);
    return;
  }
  prepararImportar(filas, nombre);
}

ganchos.importar = { leerArchivo: leerArchivoImportar };

export function prepararImportar(filas, nombre) {
  if (!Array.isArray(filas) || filas.length < 2) {
    avisar('No hay datos: hace falta la fila de títulos y al menos una fila');
    return;
  }
  const { tipo, mapa } = detectar(filas[0]);
  IMP = { filas, nombre: nombre || 'pegado', tipo, mapa, lote: null, res: null };
  pintarImportar();
}

// ---------------------------------------------------------------------------------------------
// Painting

export function abrirImportar() {
  IMP = null;
  abrirPanel(`${cabPanel('Traer mis datos', 'En tu programa de antes: Exportar → Excel o CSV. Luego suéltalo aquí.')}
<div class="panel-cuerpo imp-panel">
  <label class="imp-zona" data-zona-importar>
    <input type="file" accept=".xlsx,.csv,.txt" data-elige="archivo-importar" hidden>
    <b>Suelta aquí el archivo</b><span>o toca para buscarlo · Excel (.xlsx) o CSV</span>
  </label>
  <label class="campo"><span>O pega lo que copiaste del otro programa</span>
    <textarea id="imp-pegado" rows="4" placeholder="Copia la lista (con su fila de títulos) y pégala aquí"></textarea></label>
  <button type="button" class="boton linea" data-accion="imp-pegado">Leer lo pegado</button>
</div>`);
}

function contexto() {
  return {
    hoy: iso(Date.now()),
    lote: IMP.lote,
    ahora: Date.now(),
    salas: CAT.salas,
    paquetes: CAT.paquetes,
    existentes: { familias: D.familias, fiestas: E.fiestas, productos: D.productos },
  };
}

const tituloColumna = (t, i) => (String(t ?? '').trim() === '' ? `Columna ${i + 1}` : String(t));

function muestraNuevo(tipo, r) {
  if (tipo === 'familias') {
    const ninos = (r.ninos ?? []).map(n => (n.edad ? `${n.n} (${n.edad})` : n.n)).join(', ');
    return [r.tutor, [r.tel, ninos].filter(Boolean).join(' · ')];
  }
  if (tipo === 'fiestas') {
    const paq = CAT.paquetes.find(p => p.id === r.paquete)?.nombre ?? '';
    return [`${r.dia} ${r.inicio}`, `${r.cumple} · ${r.ninos} niños · ${paq}${r.pagado > 0 ? ` · ${euros(r.pagado)} a cuenta` : ''}`];
  }
  return [r.nombre, `${r.cat} · ${euros(r.precio)} · IVA ${r.iva} %${r.stock != null ? ` · ${r.stock} uds.` : ''}`];
}

export function pintarImportar() {
  if (!IMP || IMP.importando) return;
  if (!IMP.lote) IMP.lote = `imp${Date.now()}`;
  const [cabecera, ...datos] = IMP.filas;
  const res = convertir(IMP.tipo, datos, IMP.mapa, contexto());
  IMP.res = res;

  const tipos = TIPOS.map(([t, n]) => `<option value="${t}"${t === IMP.tipo ? ' selected' : ''}>${esc(n)}</option>`).join('');
  const opciones = col => `<option value=""${col == null ? ' selected' : ''}>—</option>${cabecera.map((t, i) => `<option value="${i}"${i === col ? ' selected' : ''}>${esc(tituloColumna(t, i))}</option>`).join('')}`;
  const campos = CAMPOS[IMP.tipo].map(([campo]) => {
    const col = IMP.mapa[campo];
    const ejemplos = col == null ? '' : datos.slice(0, 2).map(f => String(f[col] ?? '').trim()).filter(Boolean).join(' · ');
    const asa = col == null ? '<span class="imp-asa vacia" aria-hidden="true"></span>'
      : `<span class="imp-asa" draggable="true" data-desde="${campo}" aria-hidden="true" title="Arrastra para pasar esta columna a otro campo">⠿</span>`;
    return `<div class="imp-campo" data-destino="${campo}"><label>${asa}<span>${esc(NOMBRES_CAMPO[campo])}</span>
<select data-elige="tipo-importar" data-campo="${campo}">${opciones(col)}</select></label>
<small>${esc(ejemplos)}</small></div>`;
  }).join('');
  const columnas = cabecera.map((t, i) => `<span class="imp-col" draggable="true" data-col="${i}">${esc(tituloColumna(t, i))}</span>`).join('');

  const contadores = [
    `<div class="imp-cuenta" data-imp="nuevos"><b>${res.nuevos.length}</b><span>${PLURAL[IMP.tipo]} nuevas</span></div>`,
    `<div class="imp-cuenta" data-imp="repetidos"><b>${res.repetidos}</b><span>ya estaban</span></div>`,
    IMP.tipo === 'fiestas' ? `<div class="imp-cuenta" data-imp="pasadas"><b>${res.pasadas}</b><span>ya pasadas</span></div>` : '',
    `<div class="imp-cuenta${res.fallos.length ? ' mal' : ''}" data-imp="fallos"><b>${res.fallos.length}</b><span>con fallos</span></div>`,
  ].join('');
  const fallos = res.fallos.length ? `<ul class="imp-fallos">${res.fallos.slice(0, MAX_FALLOS).map(f => `<li>${esc(`Fila ${f.fila}: ${f.motivo}`)}</li>`).join('')}${res.fallos.length > MAX_FALLOS ? `<li>${esc(`y ${res.fallos.length - MAX_FALLOS} más`)}</li>` : ''}</ul>` : '';
  const muestra = res.nuevos.length ? `<section class="tarjeta imp-muestra"><div class="tarjeta-titulo"><span>Así quedará</span></div>
${res.nuevos.slice(0, MAX_MUESTRA).map(r => {
    const [fuerte, resto] = muestraNuevo(IMP.tipo, r);
    return `<div class="fila-lista"><span><b>${esc(fuerte)}</b>${resto ? ` · ${esc(resto)}` : ''}</span></div>`;
  }).join('')}${res.nuevos.length > MAX_MUESTRA ? `<p class="caja-nota">${esc(`y ${res.nuevos.length - MAX_MUESTRA} más`)}</p>` : ''}</section>` : '';

  abrirPanel(`${cabPanel('Traer mis datos', `${IMP.nombre} · ${datos.length} filas`)}
<div class="panel-cuerpo imp-panel">
  <label class="campo"><span>Es una lista de</span><select data-elige="tipo-importar" data-tipo>${tipos}</select></label>
  <section class="tarjeta"><div class="tarjeta-titulo"><span>Qué columna es cada cosa</span></div>
    <p class="caja-nota">Arrastra cada columna del archivo hasta lo que es, o elígela en su lista.</p>
    <div class="imp-columnas" aria-hidden="true">${columnas}</div>${campos}</section>
  <div class="imp-cuentas">${contadores}</div>${fallos}${muestra}
</div>
<div class="panel-pie">
  <button type="button" class="boton acento" data-accion="imp-guardar"${res.nuevos.length ? '' : ' disabled'}>Importar ${res.nuevos.length}</button>
  <button type="button" class="boton linea" data-accion="importar">Elegir otro archivo</button>
</div>`);
  armarArrastre(document.querySelector('#panel .imp-panel'));
}

// ---------------------------------------------------------------------------------------------
// Dragging columns onto fields: a column of the file dropped on a field gives it that column (as
// its select would); a field's handle dropped on another field swaps their columns.  The selects
// stay as the way by keyboard.

const ARRASTRE = 'application/x-quelmo-columna';

export function soltarColumna(campo, { col, desde } = {}) {
  if (!IMP || IMP.importando || !CAMPOS[IMP.tipo].some(([c]) => c === campo)) return;
  if (desde != null) {
    if (desde === campo || !(desde in IMP.mapa)) return;
    const propia = IMP.mapa[campo];
    IMP.mapa[campo] = IMP.mapa[desde];
    if (propia == null) delete IMP.mapa[desde];
    else IMP.mapa[desde] = propia;
  } else {
    if (!Number.isInteger(col) || col < 0 || col >= IMP.filas[0].length) return;
    IMP.mapa[campo] = col;
  }
  pintarImportar();
}

function armarArrastre(cuerpo) {
  if (!cuerpo) return;
  const destinoDe = ev => (ev.target instanceof Element ? ev.target.closest('[data-destino]') : null);
  cuerpo.addEventListener('dragstart', ev => {
    const el = ev.target instanceof Element ? ev.target.closest('.imp-col, .imp-asa[data-desde]') : null;
    if (!el || !ev.dataTransfer) return;
    const datos = el.dataset.desde ? { desde: el.dataset.desde } : { col: Number(el.dataset.col) };
    ev.dataTransfer.setData(ARRASTRE, JSON.stringify(datos));
    ev.dataTransfer.effectAllowed = 'move';
    cuerpo.classList.add('arrastrando');
  });
  cuerpo.addEventListener('dragend', () => {
    cuerpo.classList.remove('arrastrando');
    for (const el of cuerpo.querySelectorAll('.imp-campo.encima')) el.classList.remove('encima');
  });
  cuerpo.addEventListener('dragover', ev => {
    const destino = destinoDe(ev);
    if (!destino || !ev.dataTransfer?.types?.includes(ARRASTRE)) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'move';
    destino.classList.add('encima');
  });
  cuerpo.addEventListener('dragleave', ev => {
    const destino = destinoDe(ev);
    if (destino && !destino.contains(ev.relatedTarget)) destino.classList.remove('encima');
  });
  cuerpo.addEventListener('drop', ev => {
    const destino = destinoDe(ev);
    const texto = ev.dataTransfer?.getData(ARRASTRE);
    if (!destino || !texto) return;
    ev.preventDefault();
    let datos;
    try {
      datos = JSON.parse(texto);
    } catch {
      return;
    }
    soltarColumna(destino.dataset.destino, datos);
  });
}

// ---------------------------------------------------------------------------------------------
// Saving and undoing

const LISTAS = { familias: () => D.familias, fiestas: () => E.fiestas, productos: () => D.productos };

// Rows converted between two looks at the page: a slice takes a few milliseconds, so a list of
// 20,000 rows moves the bar some twenty times and the page keeps answering.
const FILAS_POR_PARTE = 1000;
const respiro = () => new Promise(r => setTimeout(r, 0));

function pintarProgreso(hechas, total) {
  const pie = document.querySelector('#panel .panel-pie');
  if (!pie) return;
  let barra = pie.querySelector('progress');
  if (!barra) {
    pie.innerHTML = `<div class="imp-progreso" role="status"><progress max="${total}" value="0" aria-label="Importando"></progress><span></span></div>`;
    barra = pie.querySelector('progress');
    document.querySelector('#panel .imp-panel')?.setAttribute('inert', '');
  }
  barra.value = hechas;
  pie.querySelector('.imp-progreso span').textContent = `Importando ${hechas} de ${total} filas…`;
}

// The rows are converted again with the park as it is now, a slice at a time under a progress
// bar; the records go in all together at the end, so closing the panel half way or a failure
// leaves the park as it was.
export async function guardarImportar() {
  if (!IMP || IMP.importando) return;
  const imp = IMP;
  imp.importando = true;
  const datos = imp.filas.slice(1);
  let res;
  try {
    const pasos = convertirPorPartes(imp.tipo, datos, imp.mapa, contexto(), FILAS_POR_PARTE);
    pintarProgreso(0, datos.length);
    for (;;) {
      await respiro();
      if (IMP !== imp) return;
      const paso = pasos.next();
      if (paso.done) {
        res = paso.value;
        break;
      }
      pintarProgreso(paso.value, datos.length);
    }
  } catch (e) {
    imp.importando = false;
    if (IMP === imp) pintarImportar();
    avisar(`No se pudo importar, no se ha guardado nada: ${e?.message ?? e}`);
    return;
  }
  imp.importando = false;
  if (!res.nuevos.length) {
    pintarImportar();
    return;
  }
  const { tipo, lote, nombre } = imp;
  const lista = LISTAS[tipo]();
  for (const r of res.nuevos) lista.push(r);
  if (!Array.isArray(E.importaciones)) E.importaciones = [];
  E.importaciones.push({ id: lote, tipo, n: res.nuevos.length, en: Date.now(), archivo: nombre });
  IMP = null;
  guardar();
  cerrarPanel();
  repintar();
  avisar(`${res.nuevos.length} ${PLURAL[tipo]} importados. Si algo no cuadra, en Ajustes puedes deshacerlo hoy.`);
}

// A record that took a payment after it was imported: a party with a payment bearing its
// instant (the imported amount has none), a family that has been charged at the exit.
function tomoCobro(tipo, r) {
  if (tipo === 'fiestas') return (Array.isArray(r.pagos) ? r.pagos : []).some(p => p?.en != null);
  if (tipo === 'familias') return Number(r.visitas) > 0;
  return false;
}

export function deshacerImportar(id) {
  const entrada = (Array.isArray(E.importaciones) ? E.importaciones : []).find(x => x?.id === id);
  if (!entrada || entrada.deshecha || !LISTAS[entrada.tipo]) return;
  const lista = LISTAS[entrada.tipo]();
  // Money taken since the import would leave the till without its record: the person removes
  // that payment first (or keeps the import).
  const cobrado = lista.find(r => r?.importacion === id && tomoCobro(entrada.tipo, r));
  if (cobrado) {
    avisar(entrada.tipo === 'fiestas'
      ? `No se puede deshacer: la fiesta de ${cobrado.cumple} ya tiene cobros hechos aquí`
      : `No se puede deshacer: la familia de ${cobrado.tutor} ya ha pagado aquí`);
    return;
  }
  // In place: the catalog's lists are shared by every module and never replaced.
  const quedan = lista.filter(r => r?.importacion !== id);
  lista.length = 0;
  for (const r of quedan) lista.push(r);
  entrada.deshecha = true;
  guardar();
  repintar();
  avisar('Importación deshecha');
}

// The settings card: the button and the last three imports still standing, newest first; only
// an import made today can be undone.
export function tarjetaImportar() {
  const hoy = iso(Date.now());
  const ultimas = (Array.isArray(E.importaciones) ? E.importaciones : []).filter(x => x && !x.deshecha)
    .sort((a, b) => Number(b.en) - Number(a.en)).slice(0, 3);
  const nombreTipo = t => TIPOS.find(([k]) => k === t)?.[1] ?? t;
  const filas = ultimas.map(x => {
    const en = Number(x.en);
    const dia = new Date(en).toLocaleDateString('es-ES', { day: 'numeric', month: 'short' });
    const boton = iso(en) === hoy ? `<button type="button" class="boton linea" data-accion="imp-deshacer" data-id="${esc(x.id)}">Deshacer</button>` : '';
    return `<div class="fila-lista imp-hecha" data-importacion="${esc(x.id)}"><span>${esc(`${nombreTipo(x.tipo)} · ${x.n} · ${dia} ${hhmm(en)}`)}</span>${boton}</div>`;
  }).join('');
  return `<section class="tarjeta" data-tarjeta="importar">
  <h3 class="tarjeta-titulo">Traer mis datos de otro programa</h3>
  <p class="caja-nota">Familias, fiestas y productos desde el Excel o CSV que saca tu programa de antes. Ves cómo queda antes de guardar y se puede deshacer el mismo día.</p>
  <button type="button" class="boton acento" data-accion="importar">Traer mis datos</button>${filas}
</section>`;
}

// ---------------------------------------------------------------------------------------------
// Controls

export const acciones = {
  importar: () => abrirImportar(),
  'imp-pegado': () => {
    const texto = document.getElementById('imp-pegado')?.value ?? '';
    prepararImportar(leerCSV(texto), 'pegado');
  },
  'imp-guardar': () => guardarImportar(),
  'imp-deshacer': ({ id }) => deshacerImportar(id),
};

export const elecciones = {
  'archivo-importar': el => leerArchivoImportar(el.files?.[0]),
  'tipo-importar': el => {
    if (!IMP || IMP.importando) return;
    if (el.hasAttribute('data-tipo')) {
      if (!CAMPOS[el.value]) return;
      IMP.tipo = el.value;
      IMP.mapa = mapear(IMP.tipo, IMP.filas[0]);
      IMP.lote = null;
    } else {
      const campo = el.dataset.campo;
      if (el.value === '') delete IMP.mapa[campo];
      else IMP.mapa[campo] = Number(el.value);
    }
    pintarImportar();
  },
};
