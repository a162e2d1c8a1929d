// The café's "Inventario" tab: the product list edited cell by cell, the search, new products,
// deletion at the second tap and the export; each product's sheet (supplier, usual quantity,
// extras, menu groups, manual stock movements and their history); the low-stock warning with the
// orders to the suppliers, sent by WhatsApp, e-mail or copied, noted as on their way and added to
// stock when they arrive; and the suppliers table. The rules are inventario-reglas.js's; this
// module paints and wires. It takes over the tab by setting cafeteria.js's `INVENTARIO.pintar`.
import { D, E, CAT, guardar } from '../estado.js';
import { cabeza, esc, avisar, abrirPanel, cabPanel, cerrarPanel, hhmm, iso, abrirFuera, whatsapp } from '../util.js';
import { repintar } from '../vista.js';
import { euros } from '../tarifas.js';
import { categorias, bajoMinimo, sugerirPedido, textoPedido } from '../cafe.js';
import { anotarMov, recibirPedido } from '../negocio.js';
import { csv, descargar } from '../csv.js';
import { INVENTARIO } from './cafeteria.js';
import { segundaPulsacion } from './ajustes-catalogo.js';
import { nuevaEntrada } from './ajustes-reglas.js';
import {
  buscar, contado, editarCelda, nuevoProducto, filasInventario, leerFicha, cantidadMovimiento,
  leerCantidades, apuntarPedido, marcarLlegado, IVAS, MOTIVOS,
} from './inventario-reglas.js';

const eurosCampo = c => (Number(c || 0) / 100).toFixed(2).replace('.', ',');
const diaCorto = ms => new Date(ms).toLocaleDateString('es-ES', { day: 'numeric', month: 'short' }).replace('.', '');
const porId = id => D.productos.find(p => p.id === id);

// ---------------------------------------------------------------------------------------------
// The tab

function alerta() {
  const bajos = bajoMinimo(D.productos);
  if (!bajos.length) return '';
  const cabeza = bajos.length === 1 ? 'Un producto está' : `${bajos.length} productos están`;
  return `<div class="alerta inv-alerta">
  <div><b>${cabeza} en el mínimo</b><small>${esc(bajos.map(p => `${p.nombre}: ${p.stock}`).join(' · '))}</small></div>
  <button type="button" class="boton acento" data-accion="pedido">Preparar pedido</button>
</div>`;
}

function enCamino() {
  const pedidos = (E.pedidos ?? []).filter(p => p.estado === 'pedido');
  if (!pedidos.length) return '';
  const filas = pedidos.map(p => `<div class="fila-lista inv-camino">
  <div class="fila-textos"><b>${esc(p.proveedor || 'Sin proveedor')}</b><small>${esc(`${diaCorto(p.en)} · ${p.lineas.map(l => `${l.cantidad} ${l.nombre}`).join(', ')}`)}</small></div>
  <div class="fila-derecha"><button type="button" class="boton linea" data-accion="pedido-llego" data-id="${esc(p.id)}">Ha llegado</button></div>
</div>`).join('');
  return `<section class="tarjeta" data-tarjeta="en-camino"><h3 class="tarjeta-titulo">Pedidos en camino</h3><div class="lista-filas">${filas}</div></section>`;
}

function celda(p, campo, valor, extra = '') {
  return `<input id="inv-${esc(p.id)}-${campo}" class="control" data-elige="celda-producto" data-id="${esc(p.id)}" data-campo="${campo}" value="${esc(valor ?? '')}"${extra}>`;
}

function fila(p, bajos) {
  const cuenta = contado(p);
  const ivas = IVAS.map(v => `<option value="${v}"${Number(p.iva) === v ? ' selected' : ''}>${v} %</option>`).join('');
  return `<tr class="${bajos.has(p) ? 'bajo' : ''}" data-id="${esc(p.id)}">
  <td>${celda(p, 'nombre', p.nombre, ' aria-label="Producto"')}</td>
  <td>${celda(p, 'cat', p.cat, ' list="inv-categorias" aria-label="Categoría"')}</td>
  <td>${celda(p, 'precio', eurosCampo(p.precio), ' inputmode="decimal" aria-label="Precio"')}</td>
  <td><select id="inv-${esc(p.id)}-iva" class="control" data-elige="celda-producto" data-id="${esc(p.id)}" data-campo="iva" aria-label="IVA">${ivas}</select></td>
  <td>${celda(p, 'stock', cuenta ? p.stock : '', ' inputmode="numeric" placeholder="—" aria-label="Stock"')}</td>
  <td>${celda(p, 'minimo', cuenta ? (p.minimo ?? 0) : '', ` inputmode="numeric" aria-label="Mínimo"${cuenta ? '' : ' disabled'}`)}</td>
  <td><button type="button" class="interruptor" role="switch" aria-label="Va a cocina" aria-checked="${!!p.cocina}" data-accion="prod-cocina" data-id="${esc(p.id)}"></button></td>
  <td class="inv-botones"><button type="button" class="boton linea" data-accion="prod-ficha" data-id="${esc(p.id)}">Ficha</button><button type="button" class="boton linea peligro" data-accion="prod-borrar" data-id="${esc(p.id)}">Borrar</button></td>
</tr>`;
}

function tablaProductos() {
  const bajos = new Set(bajoMinimo(D.productos));
  const lista = buscar(D.productos, E.qInv);
  const cuerpo = lista.length
    ? `<table class="inv-tabla" data-tabla="productos">
  <thead><tr><th>Producto</th><th>Categoría</th><th>Precio</th><th>IVA</th><th>Stock</th><th>Mínimo</th><th>Cocina</th><th></th></tr></thead>
  <tbody>${lista.map(p => fila(p, bajos)).join('')}</tbody>
</table>`
    : '<p class="vacio">Ningún producto así.</p>';
  const cats = categorias(D.productos).map(c => `<option value="${esc(c)}"></option>`).join('');
  return `<section class="tarjeta" data-tarjeta="productos">
  <div class="inv-barra">
    <input id="inv-buscar" class="control" type="search" data-escribe="buscar-inventario" placeholder="Busca un producto…" aria-label="Busca un producto" value="${esc(E.qInv ?? '')}">
    <button type="button" class="boton acento" data-accion="producto-nuevo">Producto nuevo</button>
    <button type="button" class="boton linea" data-accion="exportar-inventario">Exportar</button>
  </div>
  <datalist id="inv-categorias">${cats}</datalist>
  ${cuerpo}
  <p class="nota">Stock vacío = no se lleva la cuenta (lo que se prepara en el momento). «Cocina» = al venderlo sale en la pantalla de cocina. En «Ficha»: proveedor, extras, menú, entrada de mercancía e historial.</p>
</section>`;
}

function tablaProveedores() {
  const c = (i, k, v, etiqueta) => `<input id="aj-proveedores-${i}-${k}" class="control" data-elige="edit" data-campo="proveedores:${i}:${k}" aria-label="${etiqueta}" value="${esc(v ?? '')}">`;
  const filas = CAT.proveedores.map((v, i) => `<tr>
  <td>${c(i, 'nombre', v.nombre, 'Nombre')}</td><td>${c(i, 'contacto', v.contacto, 'Persona')}</td>
  <td>${c(i, 'tel', v.tel, 'Teléfono')}</td><td>${c(i, 'email', v.email, 'Correo')}</td>
  <td><button type="button" class="boton linea peligro" data-accion="cat-borrar" data-k="proveedores" data-i="${i}" aria-label="Borrar proveedor" title="Borrar proveedor">Borrar</button></td>
</tr>`).join('');
  return `<section class="tarjeta" data-tarjeta="proveedores">
  <h3 class="tarjeta-titulo">Proveedores</h3>
  <table class="inv-tabla"><thead><tr><th>Nombre</th><th>Persona</th><th>Teléfono</th><th>Correo</th><th></th></tr></thead><tbody>${filas}</tbody></table>
  <button type="button" class="boton linea" data-accion="prov-nuevo">+ Proveedor</button>
</section>`;
}

export function pintar() {
  return `${cabeza('Cafetería', 'Productos, precios y stock. Lo vendido se descuenta solo.')}
<div class="inventario">${alerta()}${enCamino()}${tablaProductos()}${tablaProveedores()}</div>`;
}

INVENTARIO.pintar = pintar;

// ---------------------------------------------------------------------------------------------
// The product sheet

function historial(p) {
  const movs = (p.movs ?? []).slice(-15).reverse();
  if (!movs.length) return '<p class="vacio">Aún no hay movimientos.</p>';
  return `<ul class="inv-historial">${movs.map(m => `<li><span>${esc(`${diaCorto(m.en)} ${hhmm(m.en)} · ${MOTIVOS[m.motivo] ?? m.motivo}`)}</span><b class="${m.cant > 0 ? 'texto-bien' : 'texto-mal'}">${m.cant > 0 ? '+' : ''}${esc(m.cant)}</b></li>`).join('')}</ul>`;
}

function abrirFicha(p) {
  const sub = `${p.cat} · ${euros(p.precio)}${contado(p) ? ` · quedan ${p.stock}` : ''}`;
  const provs = [['', '—'], ...CAT.proveedores.map(v => [v.id, v.nombre])]
    .map(([id, n]) => `<option value="${esc(id)}"${(p.proveedor ?? '') === id ? ' selected' : ''}>${esc(n)}</option>`).join('');
  const extras = (p.extras ?? []).map((x, i) => `<div class="pp-extra" data-i="${i}">
  <input class="control pp-extra-nombre" aria-label="Nombre del extra" value="${esc(x.nombre)}">
  <input class="control pp-extra-precio" aria-label="Precio del extra" inputmode="decimal" value="${esc(eurosCampo(x.precio))}">
  <button type="button" class="boton linea" data-accion="pp-quitar-extra" data-id="${esc(p.id)}" data-i="${i}">Quitar</button>
</div>`).join('');
  const menu = (p.componentes ?? []).map(g => g.join(' / ')).join('\n');
  const mover = contado(p) ? `<section class="tarjeta"><h3 class="tarjeta-titulo">Mover stock</h3>
  <div class="pp-mover">
    <label class="campo"><span>Unidades</span><input id="pp-unidades" inputmode="numeric" placeholder="Ej.: 12 o -2"></label>
    <label class="campo"><span>Por</span><select id="pp-motivo"><option value="entrada">Entrada de mercancía</option><option value="rotura">Roto o caducado</option><option value="ajuste">Recuento (ajuste)</option></select></label>
    <button type="button" class="boton acento" data-accion="pp-mover" data-id="${esc(p.id)}">Apuntar</button>
  </div></section>
<section class="tarjeta"><h3 class="tarjeta-titulo">Historial</h3>${historial(p)}</section>` : '';
  abrirPanel(`${cabPanel(p.nombre, sub)}
<div class="panel-cuerpo" data-ficha-producto="${esc(p.id)}">
  <div class="ajustes-campos">
    <label class="campo"><span>Proveedor</span><select id="pp-proveedor">${provs}</select></label>
    <label class="campo"><span>Se piden normalmente</span><input id="pp-pedir" inputmode="numeric" placeholder="—" value="${esc(p.pedir ?? '')}"></label>
  </div>
  <section class="tarjeta"><h3 class="tarjeta-titulo">Extras <small>al venderlo se elige</small></h3>
    <div class="pp-extras">${extras}</div>
    <button type="button" class="boton linea" data-accion="pp-extra" data-id="${esc(p.id)}">+ Extra</button>
  </section>
  <section class="tarjeta"><h3 class="tarjeta-titulo">Es un menú</h3>
    <label class="campo"><span>Una línea por grupo; si se puede elegir, opciones separadas por «/»</span><textarea id="pp-menu" rows="4" placeholder="Sándwich mixto / Tostada&#10;Zumo de naranja / Agua">${esc(menu)}</textarea></label>
    <p class="nota">Al vender el menú se descuenta el stock de lo elegido y lo de cocina va a la pantalla de cocina.</p>
  </section>
  ${mover}
</div>
<div class="panel-pie"><button type="button" class="boton acento" data-accion="pp-guardar" data-id="${esc(p.id)}">Guardar</button></div>`);
}

// The sheet on screen read into its product (leaving out extra `sin`); false when refused.
function leerFichaEnPantalla(p, sin = -1) {
  const panel = document.getElementById('panel');
  const valor = sel => panel?.querySelector(sel)?.value ?? '';
  const extras = [...(panel?.querySelectorAll('.pp-extra') ?? [])]
    .filter(el => Number(el.dataset.i) !== sin)
    .map(el => ({ nombre: el.querySelector('.pp-extra-nombre').value, precio: el.querySelector('.pp-extra-precio').value }));
  const error = leerFicha(D.productos, p, { proveedor: valor('#pp-proveedor'), pedir: valor('#pp-pedir'), extras, menu: valor('#pp-menu') });
  if (error) avisar(error);
  return !error;
}

// ---------------------------------------------------------------------------------------------
// Orders to suppliers: the groups being edited while the panel is open.

let grupos = [];

function pintarPedido() {
  const cuerpo = grupos.length
    ? grupos.map((g, gi) => {
      const v = g.proveedor;
      const lineas = g.lineas.map((l, i) => `<div class="pd-linea"><span>${esc(l.nombre)} <small>quedan ${esc(l.stock)}</small></span><input id="pd-${gi}-${i}" class="control" data-pedido="${gi}" inputmode="numeric" aria-label="Cantidad de ${esc(l.nombre)}" value="${esc(l.cantidad)}"></div>`).join('');
      const enviar = v?.tel ? ['pedido-wa', 'WhatsApp'] : (v?.email ? ['pedido-correo', 'Correo'] : ['pedido-copiar', 'Copiar']);
      return `<section class="tarjeta pd-grupo" data-g="${gi}">
  <h3 class="tarjeta-titulo">${esc(v?.nombre ?? 'Sin proveedor')}${v?.tel ? ` <small>${esc(v.tel)}</small>` : ''}</h3>
  ${lineas}
  <div class="pie-botones"><button type="button" class="boton acento" data-accion="${enviar[0]}" data-g="${gi}">${enviar[1]}</button><button type="button" class="boton linea" data-accion="pedido-apuntar" data-g="${gi}">Apuntar como pedido</button></div>
</section>`;
    }).join('')
    : '<p class="vacio">No hay nada en el mínimo. 👍</p>';
  abrirPanel(`${cabPanel('Preparar pedido', 'Lo que está en el mínimo, por proveedor. Cambia las cantidades si hace falta.')}<div class="panel-cuerpo">${cuerpo}</div>`);
}

// Group g with its quantities as typed; null when the panel no longer holds it.
function grupoLeido(g) {
  const i = Number(g);
  if (!grupos[i]) return null;
  const textos = grupos[i].lineas.map((_, j) => document.getElementById(`pd-${i}-${j}`)?.value);
  grupos[i] = leerCantidades(grupos[i], textos);
  return grupos[i];
}

const textoDe = grupo => textoPedido(grupo, D.parque.nombre ?? '');

// ---------------------------------------------------------------------------------------------

export const acciones = {
  'producto-nuevo': () => {
    const p = nuevoProducto(D.productos, E.catTpv, Date.now());
    E.qInv = '';
    repintar();
    const campo = document.getElementById(`inv-${p.id}-nombre`);
    campo?.focus();
    campo?.select();
  },
  'prod-cocina': d => {
    const p = porId(d.id);
    if (!p) return;
    p.cocina = !p.cocina;
    repintar();
  },
  'prod-borrar': (d, el) => {
    const i = D.productos.findIndex(p => p.id === d.id);
    if (i < 0 || !segundaPulsacion(el)) return;
    D.productos.splice(i, 1);
    repintar();
  },
  'exportar-inventario': () => descargar(`inventario-${iso(Date.now())}.csv`, csv(filasInventario(D.productos))),
  'prod-ficha': d => {
    const p = porId(d.id);
    if (p) abrirFicha(p);
  },
  'pp-extra': d => {
    const p = porId(d.id);
    if (!p || !leerFichaEnPantalla(p)) return;
    p.extras = [...(p.extras ?? []), { nombre: 'Extra', precio: 50 }];
    abrirFicha(p);
  },
  'pp-quitar-extra': d => {
    const p = porId(d.id);
    if (!p || !leerFichaEnPantalla(p, Number(d.i))) return;
    abrirFicha(p);
  },
  'pp-guardar': d => {
    const p = porId(d.id);
    if (!p || !leerFichaEnPantalla(p)) return;
    cerrarPanel();
    repintar();
    avisar(`${p.nombre}: guardado`);
  },
  'pp-mover': d => {
    const p = porId(d.id);
    if (!p) return;
    const cant = cantidadMovimiento(document.getElementById('pp-motivo')?.value, document.getElementById('pp-unidades')?.value);
    if (cant == null) {
      avisar('Escribe cuántas unidades');
      return;
    }
    // The sheet is read first: a refused menu leaves the stock as it was too.
    if (!leerFichaEnPantalla(p)) return;
    const motivo = document.getElementById('pp-motivo').value;
    p.stock = (Number(p.stock) || 0) + cant;
    anotarMov(p, cant, motivo, Date.now());
    abrirFicha(p);
    repintar();
    avisar(`${p.nombre}: ${cant > 0 ? '+' : ''}${cant} · quedan ${p.stock}`);
  },
  pedido: () => {
    grupos = sugerirPedido(D.productos, CAT.proveedores);
    pintarPedido();
  },
  'pedido-wa': d => {
    const g = grupoLeido(d.g);
    if (g) whatsapp(g.proveedor?.tel, textoDe(g));
  },
  'pedido-correo': d => {
    const g = grupoLeido(d.g);
    if (!g) return;
    const para = encodeURIComponent(String(g.proveedor?.email ?? '').trim()).replace('%40', '@');
    abrirFuera(`mailto:${para}?subject=${encodeURIComponent(`Pedido ${D.parque.nombre ?? ''}`)}&body=${encodeURIComponent(textoDe(g))}`);
  },
  'pedido-copiar': async d => {
    const g = grupoLeido(d.g);
    if (!g) return;
    try {
      await navigator.clipboard.writeText(textoDe(g));
      avisar('Pedido copiado');
    } catch {
      // nothing to say: the person copies it by hand
    }
  },
  'pedido-apuntar': d => {
    const g = grupoLeido(d.g);
    if (!g || !apuntarPedido(E.pedidos, g, Date.now())) return;
    grupos.splice(Number(d.g), 1);
    pintarPedido();
    repintar();
    avisar('Pedido apuntado: cuando llegue, pulsa «Ha llegado»');
  },
  'pedido-llego': d => {
    const p = marcarLlegado(E.pedidos, d.id, Date.now());
    if (!p) {
      repintar();
      avisar('Ese pedido ya había llegado');
      return;
    }
    recibirPedido(D.productos, p.lineas, p.llego);
    repintar();
    avisar('Stock actualizado');
  },
  'prov-nuevo': () => {
    nuevaEntrada('proveedores', CAT, Date.now(), []);
    repintar();
  },
};

export const escritura = {
  'buscar-inventario': el => {
    E.qInv = el.value;
    repintar();
  },
};

export const elecciones = {
  'celda-producto': el => {
    const p = porId(el.dataset.id);
    if (!p) return;
    const aviso = editarCelda(D.productos, p, el.dataset.campo, el.value);
    repintar();
    guardar();
    if (aviso) avisar(aviso);
  },
};
