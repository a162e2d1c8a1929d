// Café rules: what a product needs before it goes on the ticket, the ticket line it becomes, the
// order of the sale buttons, the low products and what to order from each supplier.  Pure
// functions over plain records; stock movements and kitchen lines live in negocio.
//
// Records
//   producto: {id, nombre, cat, precio (cents, VAT included), iva, stock (null: not counted),
//     minimo, cocina, extras [{nombre, precio}], componentes [[names]], orden, color, oculto,
//     proveedor (a supplier's id), pedir (usual order quantity), movs}.  The name is the key by
//     which lines, menus and movements refer to a product.
//   proveedor: {id, nombre, contacto, tel, email}.
//   ticket line: {nombre, base, precio, iva, cantidad, partes?, cat?}.
//
// Rules
//   necesitaElegir(producto) -> true when it has an extra or a menu group offers more than one
//     item.  A menu whose groups have one item each goes on the ticket directly.
//   partesPorDefecto(producto) -> the first item of every non-empty group.
//   lineaDe(producto, extras, partes) -> the ticket line.  The chosen extras are the product's
//     own whose names are among `extras`, in the product's order; `partes` defaults to
//     partesPorDefecto.  nombre = "{product} ({items}, {extras})" when there is any detail;
//     precio = the product's price plus the chosen extras' prices; menu items add nothing.
//   enOrden(productos) -> positions in button order: by `orden`, a product without one as
//     1 000 000 plus its position; equal keys keep list order.
//   moverBoton(productos, id, dir, seVe) -> {ok, orden}: every product renumbered 0, 1, 2… in
//     button order (even when refused), then the product swaps its `orden` with its visible
//     neighbour in direction dir (−1/+1).  `seVe` is one flag per product (missing: visible);
//     refused when the product is not visible or has no neighbour that way.  `orden` is the new
//     value of every product, in list order.
//   categorias(productos) -> the distinct categories in order of first appearance.
//   bajoMinimo(productos) -> positions of the products whose stock is counted and at or below
//     their minimum (0 when absent).
//   sugerirPedido(productos, proveedores) -> groups {proveedor (record or null), lineas [{id,
//     nombre, stock, cantidad}]}: the low products grouped by supplier in order first met, the
//     group without a (still existing) supplier last.  cantidad = `pedir` when above 0, else
//     the larger of 1 and twice the minimum minus the stock.
//   textoPedido(grupo, parque) -> "Hola {contacto or nombre}, para {parque} necesitaríamos:",
//     one line "- {cantidad} × {nombre}" per order line, and "Gracias.", separated by "\n".
//
// Callable through llamar() as "cafe.<name>" with the same arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quelmo/lector.hpp"

namespace quelmo::cafe {

bool necesitaElegir(const Json& producto);

std::vector<std::string> partesPorDefecto(const Json& producto);

Json lineaDe(const Json& producto, const std::vector<std::string>& extras,
             const std::vector<std::string>& partes);

std::vector<std::size_t> enOrden(const Json& productos);

struct Movido {
  bool ok = false;
  std::vector<int64_t> orden;  // every product's new `orden`, in list order
};

Movido moverBoton(const Json& productos, std::string_view id, int dir, const std::vector<bool>& seVe);

std::vector<std::string> categorias(const Json& productos);

std::vector<std::size_t> bajoMinimo(const Json& productos);

Json sugerirPedido(const Json& productos, const Json& proveedores);

std::string textoPedido(const Json& grupo, std::string_view parque);

}  // namespace quelmo::cafe
