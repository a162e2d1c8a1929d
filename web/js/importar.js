// Bringing a park's lists from its old program: the readers of the rule core
// (core/include/quelmo/importar.hpp) and the rules that turn rows into records.
//
//   leerCSV(texto)            -> rows (lists of trimmed text cells, empty rows dropped)
//   leerTextoBytes(bytes)     -> rows of a text file: UTF-8, or Windows-1252 when it is not UTF-8
//   leerXlsx(bytes)           -> rows of the workbook's first sheet; throws Error("No es un archivo
//                                de Excel (.xlsx)") and the like
//   fecha(v), hora(v)         -> "AAAA-MM-DD" / "HH:MM" or ""
//   importe(v)                -> cents or null
//   normalizar(titulo)        -> the form every title is compared in ("Nº Invitados" → "n invitados")
//   TIPOS, CAMPOS, NOMBRES_CAMPO
//   mapear(tipo, cabecera)    -> { campo: column index }
//   detectar(cabecera)        -> { tipo, mapa }
//   convertir(tipo, filas, mapa, ctx) -> { nuevos, repetidos, pasadas, fallos: [{ fila, motivo }] }
//       ctx: { hoy, lote, ahora, salas, paquetes, existentes: { familias, fiestas, productos } }
//   convertirPorPartes(tipo, filas, mapa, ctx, tam) -> a generator of the rows done after each
//       slice of `tam` rows, returning the same result (for a long import with its progress)
// Nothing here changes the store: the import panel (pantallas/importar.js) does.
import { llamar, llamarBytes } from './motor.js';

export const leerCSV = texto => llamar('importar.leerCSV', String(texto ?? ''));
export const leerTextoBytes = bytes => llamarBytes('importar.leerTextoBytes', bytes);
export const leerXlsx = bytes => llamarBytes('importar.leerXlsx', bytes);
export const fecha = v => llamar('importar.fecha', v ?? '');
export const hora = v => llamar('importar.hora', v ?? '');
export const importe = v => llamar('importar.importe', v ?? '');
// A whole column at once: one call into the core for every row of a list.
const fechas = valores => llamar('importar.fechas', valores);
const horas = valores => llamar('importar.horas', valores);
const importes = valores => llamar('importar.importes', valores);

export const TIPOS = [['familias', 'Familias'], ['fiestas', 'Fiestas'], ['productos', 'Productos de cafetería']];

// Per kind, the fields in the order they take their columns, each with the titles that name it
// (already normalised).
export const CAMPOS = {
  familias: [
    ['tutor', ['tutor', 'nombre cliente', 'cliente', 'titular', 'padre', 'madre', 'nombre tutor', 'tutor legal', 'nombre']],
    ['tel', ['telefono', 'movil', 'tlf', 'telf', 'telefono movil', 'tel']],
    ['email', ['email', 'correo', 'e mail', 'mail', 'correo electronico']],
    ['nino', ['nino', 'nina', 'nino a', 'hijo', 'nombre nino', 'menor', 'nino s']],
    ['nacimiento', ['fecha nacimiento', 'nacimiento', 'f nacimiento', 'aniversario', 'cumpleanos', 'fecha nac']],
    ['alergia', ['alergia', 'alergias', 'intolerancias']],
    ['puntos', ['puntos', 'saldo puntos']],
    ['bono', ['minutos bono', 'bono', 'saldo minutos', 'minutos']],
    ['notas', ['observaciones', 'notas', 'comentarios']],
  ],
  fiestas: [
    ['dia', ['dia', 'fecha', 'fecha fiesta', 'dia fiesta']],
    ['hora', ['hora', 'hora inicio', 'inicio']],
    ['nino', ['descripcion', 'cumpleanero', 'nino', 'nombre', 'ninos que celebran', 'celebra']],
    ['invitados', ['invitados', 'invitados completa', 'ninos', 'n invitados', 'num invitados', 'invitados confirmados']],
    ['tarifa', ['tarifa', 'tarifa a aplicar', 'paquete']],
    ['cuenta', ['a cuenta', 'pagado', 'senal', 'pagos a cuenta', 'importe a cuenta', 'cobrado']],
    ['tutor', ['cliente', 'tutor', 'padre', 'madre']],
    ['tel', ['telefono', 'movil', 'tlf']],
    ['bar', ['comentario bar', 'bar']],
    ['notas', ['comentarios', 'observaciones', 'comentario', 'notas']],
  ],
  productos: [
    ['nombre', ['articulo', 'producto', 'descripcion', 'nombre', 'nombre articulo']],
    ['precio', ['precio', 'pvp', 'precio venta', 'importe', 'precio con iva']],
    ['iva', ['iva', '% iva', 'tipo iva', 'iva %']],
    ['cat', ['familia', 'categoria', 'seccion', 'subfamilia']],
    ['stock', ['stock', 'existencias', 'unidades', 'cantidad']],
  ],
};

export const NOMBRES_CAMPO = {
  tutor: 'Madre, padre o tutor', tel: 'Teléfono', email: 'Correo', nino: 'Niño o niña',
  nacimiento: 'Fecha de nacimiento', alergia: 'Alergias', puntos: 'Puntos', bono: 'Minutos de bono',
  notas: 'Observaciones', dia: 'Día', hora: 'Hora', invitados: 'Invitados', tarifa: 'Tarifa',
  cuenta: 'Pagado a cuenta', bar: 'Para el bar', nombre: 'Nombre', precio: 'Precio', iva: 'IVA',
  cat: 'Familia o categoría', stock: 'Stock',
};

export function normalizar(t) {
  return String(t ?? '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9%]+/g, ' ').trim();
}

export function mapear(tipo, cabecera) {
  const titulos = (Array.isArray(cabecera) ? cabecera : []).map(normalizar);
  const tomadas = new Set();
  const mapa = {};
  for (const [campo, nombres] of CAMPOS[tipo] ?? []) {
    let col = titulos.findIndex((t, i) => !tomadas.has(i) && nombres.includes(t));
    if (col < 0) {
      const largos = nombres.filter(n => n.length > 3);
      col = titulos.findIndex((t, i) => !tomadas.has(i) && t !== '' && largos.some(n => t.includes(n)));
    }
    if (col >= 0) {
      mapa[campo] = col;
      tomadas.add(col);
    }
  }
  return mapa;
}

export function detectar(cabecera) {
  const mapas = Object.fromEntries(TIPOS.map(([t]) => [t, mapear(t, cabecera)]));
  const hay = (t, c) => (c in mapas[t] ? 1 : 0);
  const puntos = {
    familias: 2 * hay('familias', 'tel') + hay('familias', 'nino') + hay('familias', 'nacimiento') + hay('familias', 'tutor'),
    fiestas: 2 * hay('fiestas', 'dia') + hay('fiestas', 'hora') + hay('fiestas', 'invitados') + hay('fiestas', 'tarifa') + hay('fiestas', 'cuenta'),
    productos: 2 * hay('productos', 'precio') * hay('productos', 'nombre') + hay('productos', 'iva') + hay('productos', 'stock') + hay('productos', 'cat'),
  };
  let tipo = 'familias';
  for (const [t] of TIPOS) if (puntos[t] > puntos[tipo]) tipo = t;
  return { tipo, mapa: mapas[tipo] };
}

// A phone compared by its digits, without the Spanish country prefix.
export function telClave(tel) {
  const d = String(tel ?? '').replace(/\D/g, '');
  const m = /^(?:0034|34)(\d{9})$/.exec(d);
  return m ? m[1] : d;
}

const enteroInicial = v => {
  const m = /^\s*(\d+)/.exec(String(v ?? ''));
  return m ? Number(m[1]) : null;
};

// Whole years from a birth date to today: one less while this year's birthday is to come.
function edadEn(nacimiento, hoy) {
  if (!nacimiento) return 0;
  const [a, m, d] = nacimiento.split('-').map(Number);
  const [ha, hm, hd] = hoy.split('-').map(Number);
  let edad = ha - a;
  if (hm < m || (hm === m && hd < d)) edad -= 1;
  return Math.max(0, edad || 0);
}

// The rows in slices of `tam`, each with the index of its first row.
function* partes(filas, tam) {
  for (let desde = 0; desde < filas.length; desde += tam) yield [desde, filas.slice(desde, desde + tam)];
}

const celda = (fila, mapa, campo) => (campo in mapa ? String(fila[mapa[campo]] ?? '').trim() : '');
const columna = (filas, mapa, campo) => filas.map(f => celda(f, mapa, campo));

function* convertirFamilias(filas, mapa, ctx, r, tam) {
  const conocidos = new Set((ctx.existentes?.familias ?? []).map(f => telClave(f?.tel)).filter(Boolean));
  const porClave = new Map();
  for (const [desde, parte] of partes(filas, tam)) {
    const nacimientos = fechas(columna(parte, mapa, 'nacimiento'));
    parte.forEach((fila, j) => {
      const i = desde + j;
      const tel = telClave(celda(fila, mapa, 'tel'));
      const tutor = celda(fila, mapa, 'tutor');
      if (!tel && !tutor) {
        r.fallos.push({ fila: i + 2, motivo: 'Sin nombre ni teléfono' });
        return;
      }
      if (tel && conocidos.has(tel)) {
        r.repetidos++;
        return;
      }
      const clave = tel ? `t${tel}` : `n${normalizar(tutor)}`;
      let fam = porClave.get(clave);
      if (!fam) {
        fam = {
          id: `f${ctx.lote}-${i}`, tutor: tutor || 'Sin nombre', tel: celda(fila, mapa, 'tel'), email: celda(fila, mapa, 'email'),
          ninos: [], puntos: enteroInicial(celda(fila, mapa, 'puntos')) ?? 0, bonoMin: enteroInicial(celda(fila, mapa, 'bono')) ?? 0,
          visitas: 0, ultima: '—', autorizados: [], fotos: false, notas: celda(fila, mapa, 'notas'),
          creada: ctx.ahora, importacion: ctx.lote,
        };
        porClave.set(clave, fam);
        r.nuevos.push(fam);
      }
      const nino = celda(fila, mapa, 'nino');
      if (nino && !fam.ninos.some(n => normalizar(n.n) === normalizar(nino))) {
        const cumple = nacimientos[j];
        const hijo = { n: nino, edad: edadEn(cumple, ctx.hoy) };
        if (cumple) hijo.cumple = cumple;
        const alergia = celda(fila, mapa, 'alergia');
        if (alergia) hijo.alergia = alergia;
        fam.ninos.push(hijo);
      }
    });
    yield desde + parte.length;
  }
}

function* convertirFiestas(filas, mapa, ctx, r, tam) {
  const identidad = (dia, inicio, nombre) => `${dia}|${inicio}|${normalizar(nombre)}`;
  const conocidas = new Set((ctx.existentes?.fiestas ?? []).map(f => identidad(f?.dia, f?.inicio, f?.cumple)));
  const paquetes = Array.isArray(ctx.paquetes) ? ctx.paquetes : [];
  const sala = ctx.salas?.[0]?.id ?? '';
  for (const [desde, parte] of partes(filas, tam)) {
    const dias = fechas(columna(parte, mapa, 'dia'));
    const inicios = horas(columna(parte, mapa, 'hora'));
    const cuentas = importes(columna(parte, mapa, 'cuenta'));
    parte.forEach((fila, j) => {
      const i = desde + j;
      const textoDia = celda(fila, mapa, 'dia');
      const dia = dias[j];
      const inicio = inicios[j] || '17:00';
      const cumple = celda(fila, mapa, 'nino') || 'Sin nombre';
      if (!dia) {
        r.fallos.push({ fila: i + 2, motivo: `Día que no se entiende: «${textoDia}»` });
        return;
      }
      if (dia < ctx.hoy) {
        r.pasadas++;
        return;
      }
      const id = identidad(dia, inicio, cumple);
      if (conocidas.has(id)) {
        r.repetidos++;
        return;
      }
      conocidas.add(id);
      const tarifa = celda(fila, mapa, 'tarifa');
      const t = normalizar(tarifa);
      const elegido = t ? paquetes.find(p => {
        const n = normalizar(p?.nombre);
        return n === t || (n && t.includes(n)) || (n && n.includes(t));
      }) : null;
      const paquete = elegido ?? paquetes[0];
      const pagado = Math.max(0, cuentas[j] ?? 0);
      const [h, m] = inicio.split(':');
      const fin = `${String(Math.min(23, Number(h) + 2)).padStart(2, '0')}:${m}`;
      const notas = [celda(fila, mapa, 'notas'), tarifa && !elegido ? `Tarifa: ${tarifa}` : ''].filter(Boolean).join(' · ');
      const ninos = Math.max(1, enteroInicial(celda(fila, mapa, 'invitados')) || 10);
      r.nuevos.push({
        id: `c${ctx.lote}-${i}`, cumple, edad: 0, cumpleaneros: [{ nombre: cumple, edad: 0 }], dia, inicio, fin, sala,
        paquete: paquete?.id ?? '', ninos, semi: 0, confirmados: 0, familia: null,
        tutor: celda(fila, mapa, 'tutor') || 'Sin datos', tel: celda(fila, mapa, 'tel'), pagado,
        pagos: pagado > 0 ? [{ en: null, metodo: '', importe: pagado, nota: 'Importado' }] : [],
        bar: celda(fila, mapa, 'bar'), notas, alergias: null, origen: 'importado', tarta: 'Por decidir', tareas: null,
        extras: 0, importacion: ctx.lote,
      });
    });
    yield desde + parte.length;
  }
}

function* convertirProductos(filas, mapa, ctx, r, tam) {
  const conocidos = new Set((ctx.existentes?.productos ?? []).map(p => normalizar(p?.nombre)));
  for (const [desde, parte] of partes(filas, tam)) {
    const precios = importes(columna(parte, mapa, 'precio'));
    parte.forEach((fila, j) => {
      const i = desde + j;
      const nombre = celda(fila, mapa, 'nombre');
      if (!nombre) {
        r.fallos.push({ fila: i + 2, motivo: 'Sin nombre' });
        return;
      }
      const textoPrecio = celda(fila, mapa, 'precio');
      const precio = precios[j];
      if (precio == null || precio < 0) {
        r.fallos.push({ fila: i + 2, motivo: `Precio que no se entiende: «${textoPrecio}»` });
        return;
      }
      const clave = normalizar(nombre);
      if (conocidos.has(clave)) {
        r.repetidos++;
        return;
      }
      conocidos.add(clave);
      const tipoIva = Number(celda(fila, mapa, 'iva').replace(/\D/g, ''));
      const textoStock = celda(fila, mapa, 'stock');
      r.nuevos.push({
        id: `pr${ctx.lote}-${i}`, cat: celda(fila, mapa, 'cat') || 'Otros', nombre, precio,
        iva: [4, 10, 21].includes(tipoIva) ? tipoIva : 10, stock: textoStock === '' ? null : enteroInicial(textoStock),
        minimo: 0, cocina: false, importacion: ctx.lote,
      });
    });
    yield desde + parte.length;
  }
}

const CONVERTIR = { familias: convertirFamilias, fiestas: convertirFiestas, productos: convertirProductos };

export function convertir(tipo, filas, mapa, ctx) {
  const pasos = convertirPorPartes(tipo, filas, mapa, ctx, Infinity);
  for (;;) {
    const paso = pasos.next();
    if (paso.done) return paso.value;
  }
}

// The same conversion a slice of `tam` rows at a time: yields the rows done so far after each
// slice and returns the result, equal to convertir's.  What a row depends on from earlier rows
// (a family's phone, a party's identity, a product's name) is kept across slices.
export function* convertirPorPartes(tipo, filas, mapa, ctx, tam = 1000) {
  const r = { nuevos: [], repetidos: 0, pasadas: 0, fallos: [] };
  const lista = Array.isArray(filas) ? filas : [];
  const paso = Number.isFinite(tam) && tam >= 1 ? Math.floor(tam) : Math.max(1, lista.length);
  if (CONVERTIR[tipo]) yield* CONVERTIR[tipo](lista, mapa ?? {}, ctx ?? {}, r, paso);
  return r;
}
