// "Traer mis datos": the side panel that brings families, parties or café products from the
// park's old program. A file dropped or chosen (or a pasted block) becomes rows (the readers of
// the rule core, through importar.js); the kind and the columns are guessed from the titles and
// can be corrected; the preview counts what is new, already here, past or faulty, and "Importar"
// appends the new records in one batch, logged in `importaciones`, which can be undone that day.
//
// Exported: leerArchivoImportar(archivo), prepararImportar(filas, nombre), pintarImportar(),
// guardarImportar(), deshacerImportar(id), abrirImportar(), tarjetaImportar() (the settings card).
import { D, E, CAT, guardar } from '../estado.js';
import { esc, avisar, abrirPanel, cabPanel, cerrarPanel, alCerrarPanel, hhmm, iso } from '../util.js';
import { repintar } from '../vista.js';
import { euros } from '../tarifas.js';
import { ganchos } from '../ganchos.js';
import {
  TIPOS, CAMPOS, NOMBRES_CAMPO, leerCSV, leerTextoBytes, leerXlsx, mapear, detectar, convertir,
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
  if (!IMP) return;
  if (!IMP.lote) IMP.lote = `imp${Date.now()}`;
  const [cabecera, ...datos] = IMP.filas;
  const res = convertir(IMP.tipo, datos, IMP.mapa, contexto());
  IMP.res = res;

  const tipos = TIPOS.map(([t, n]) => `<option value="${t}"${t === IMP.tipo ? ' selected' : ''}>${esc(n)}</option>`).join('');
  const opciones = col => `<option value=""${col == null ? ' selected' : ''}>—</option>${cabecera.map((t, i) => `<option value="${i}"${i === col ? ' selected' : ''}>${esc(tituloColumna(t, i))}</option>`).join('')}`;
  const campos = CAMPOS[IMP.tipo].map(([campo]) => {
    const col = IMP.mapa[campo];
    const ejemplos = col == null ? '' : datos.slice(0, 2).map(f => String(f[col] ?? '').trim()).filter(Boolean).join(' · ');
    return `<div class="imp-campo"><label><span>${esc(NOMBRES_CAMPO[campo])}</span>
<select data-elige="tipo-importar" data-campo="${campo}">${opciones(col)}</select></label>
<small>${esc(ejemplos)}</small></div>`;
  }).join('');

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
  <section class="tarjeta"><div class="tarjeta-titulo"><span>Qué columna es cada cosa</span></div>${campos}</section>
  <div class="imp-cuentas">${contadores}</div>${fallos}${muestra}
</div>
<div class="panel-pie">
  <button type="button" class="boton acento" data-accion="imp-guardar"${res.nuevos.length ? '' : ' disabled'}>Importar ${res.nuevos.length}</button>
  <button type="button" class="boton linea" data-accion="importar">Elegir otro archivo</button>
</div>`);
}

// ---------------------------------------------------------------------------------------------
// Saving and undoing

const LISTAS = { familias: () => D.familias, fiestas: () => E.fiestas, productos: () => D.productos };

export function guardarImportar() {
  if (!IMP) return;
  const res = convertir(IMP.tipo, IMP.filas.slice(1), IMP.mapa, contexto());
  if (!res.nuevos.length) return;
  const { tipo, lote, nombre } = IMP;
  LISTAS[tipo]().push(...res.nuevos);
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
  lista.push(...quedan);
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
    if (!IMP) return;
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
