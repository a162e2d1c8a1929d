// Reports: presets around week and year ends, the 400-day cap, the VAT of a sale without its own
// lines, the summary of a small day of sales (also from its compact form, and that form broken),
// and what is collected and still owed on account.
#include "quelmo/informes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
using namespace quelmo::informes;

// Today goes in as an argument, so the results do not depend on the clock. "ayer" on 2026-03-01
// steps back to 2026-02-28, and "mesPasado" in January lands in December of the year before. A key
// that rango does not know, such as "otra", gives today alone.
TEST(Informes, Rangos) {
  struct Caso {
    const char* clave;
    const char* hoy;
    const char* desde;
    const char* hasta;
  } casos[] = {
      {"hoy", "2026-03-14", "2026-03-14", "2026-03-14"},
      {"ayer", "2026-03-01", "2026-02-28", "2026-02-28"},
      {"semana", "2026-03-16", "2026-03-16", "2026-03-16"},  // a Monday: today alone
      {"semana", "2026-03-15", "2026-03-09", "2026-03-15"},  // a Sunday: seven days
      {"semana", "2026-03-14", "2026-03-09", "2026-03-14"},
      {"mes", "2026-03-14", "2026-03-01", "2026-03-14"},
      {"mesPasado", "2026-01-10", "2025-12-01", "2025-12-31"},
      {"mesPasado", "2024-03-31", "2024-02-01", "2024-02-29"},
      {"otra", "2026-03-14", "2026-03-14", "2026-03-14"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(rango(c.clave, c.hoy), std::make_pair(std::string(c.desde), std::string(c.hasta))) << c.clave << " " << c.hoy;
  }
}

TEST(Informes, DiasYEtiquetas) {
  EXPECT_EQ(diasEntre("2026-02-27", "2026-03-02"),
            (std::vector<std::string>{"2026-02-27", "2026-02-28", "2026-03-01", "2026-03-02"}));
  // A reversed range and an unreadable date both give an empty list, not an error.
  EXPECT_TRUE(diasEntre("2026-03-02", "2026-03-01").empty());
  EXPECT_TRUE(diasEntre("ayer", "2026-03-01").empty());
  // Two whole years are 730 days, so the list is cut at kMaxDias and keeps the earliest ones: day
  // 365 is 2025-12-31, and 35 more days end at 2026-02-04, the 400th.
  const auto largo = diasEntre("2025-01-01", "2026-12-31");
  ASSERT_EQ(largo.size(), kMaxDias);
  EXPECT_EQ(largo.back(), "2026-02-04");
  // A range of seven days is labelled with weekday and number, one of eight with the number alone.
  // Index 5 counted from the 9th is the 14th, a Saturday.
  EXPECT_EQ(etiquetasDias("2026-03-09", "2026-03-15").at(5), (Json{{"fecha", "2026-03-14"}, {"etiqueta", "sáb 14"}}));
  EXPECT_EQ(etiquetasDias("2026-03-01", "2026-03-08").at(0)["etiqueta"], "1");
  EXPECT_EQ(textoRango("2026-02-27", "2026-03-02"), "Del 27 de febrero al 2 de marzo de 2026");
}

TEST(Informes, DesgloseVenta) {
  const std::pair<const char*, const char*> casos[] = {
      {R"({"total":1210})", R"([{"iva":21,"base":1000,"cuota":210}])"},
      {R"({"total":1000})", R"([{"iva":21,"base":826,"cuota":174}])"},
      {R"({"total":-1210,"iva":[]})", R"([{"iva":21,"base":-1000,"cuota":-210}])"},
      {R"({})", R"([{"iva":21,"base":0,"cuota":0}])"},
      {R"({"total":1100,"iva":[{"iva":10,"base":1000,"cuota":100}]})", R"([{"iva":10,"base":1000,"cuota":100}])"},
  };
  // Without VAT lines, or with an empty list, the total is taken as including 21 %: 1000 / 1.21 =
  // 826.4 gives a base of 826, and the cuota of 174 completes the 1000. A negative total keeps its
  // sign in both. Lines that the sale brings come back unchanged.
  for (const auto& [venta, esperado] : casos) EXPECT_EQ(desgloseVenta(Json::parse(venta)), Json::parse(esperado)) << venta;
}

// Three days in March; the day starts are what a page in Madrid would pass.
const Json kCortes = {1773442800000, 1773529200000, 1773615600000, 1773702000000};

// Four sales of those days: a card, a mixed one with café lines, one without VAT lines, and one
// after the range.
const char* const kVentas = R"([
    {"hora":1773450000000,"total":1000,"metodo":"tarjeta","modulo":"Entradas",
     "iva":[{"iva":21,"base":826,"cuota":174}],"lineas":[{"n":"Estancia 1 h","c":1,"t":1000}]},
    {"hora":1773460000000,"total":1000,"metodo":"mixto","partes":{"efectivo":400,"bizum":600},"modulo":"Cafetería",
     "iva":[{"iva":10,"base":909,"cuota":91}],"lineas":[{"n":"Café","c":2,"t":300,"cat":"Bebidas"},{"n":"Gofre","c":1,"t":700}]},
    {"hora":1773620000000,"total":501,"metodo":"efectivo",
     "lineas":[{"n":"Café","t":150}]},
    {"hora":1773800000000,"total":1210,"metodo":"online","modulo":"Fiestas"}
])";

TEST(Informes, Resumen) {
  const Json ventas = Json::parse(kVentas);
  // Four cuts bound three days: the last one closes 2026-03-16. The Fiestas sale is later than
  // that, so it counts in the total but in no day: the days add up to 2501, the total is 3711.
  const Json r = resumen(ventas, "2026-03-14", "2026-03-16", kCortes);
  EXPECT_EQ(r["total"], 3711);
  EXPECT_EQ(r["tickets"], 4);
  // 3711 / 4 = 927.75, rounded to the whole cent.
  EXPECT_EQ(r["medio"], 928);
  EXPECT_EQ(r["porDia"], (Json{{"2026-03-14", 2000}, {"2026-03-15", 0}, {"2026-03-16", 501}}));
  // The mixed sale gets no entry of its own: its 400 in cash joins the 501 of the third sale, and
  // its 600 goes to bizum.
  EXPECT_EQ(r["porMetodo"], (Json{{"efectivo", 901}, {"tarjeta", 1000}, {"bizum", 600}, {"online", 1210}}));
  EXPECT_EQ(r["porModulo"], (Json{{"Entradas", 1000}, {"Cafetería", 1000}, {"Otros", 501}, {"Fiestas", 1210}}));
  // Only the lines of the Cafetería sale count here. The stay and the café of the third sale have
  // no category either, yet they add nothing to "Otros", which is the 700 of the Gofre.
  EXPECT_EQ(r["porCategoria"], (Json{{"Bebidas", 300}, {"Otros", 700}}));
  // Products merge by name across sales and are ordered by amount, not by quantity. Café is 2 + 1,
  // since a line without "c" counts as one unit, and 300 + 150 = 450 puts it below Gofre.
  EXPECT_EQ(r["productos"], Json::parse(R"([{"nombre":"Estancia 1 h","cantidad":1,"importe":1000},
    {"nombre":"Gofre","cantidad":1,"importe":700},{"nombre":"Café","cantidad":3,"importe":450}])"));
  // Sales without VAT lines enter at 21 %: 501 splits into 414 + 87 and 1210 into 1000 + 210. With
  // the first sale the base is 826 + 414 + 1000 = 2240 and the cuota 174 + 87 + 210 = 471.
  EXPECT_EQ(r["iva"], Json::parse(R"([{"iva":21,"base":2240,"cuota":471,"total":2711},
    {"iva":10,"base":909,"cuota":91,"total":1000}])"));
  // The same sales summed in slices give the same summary.
  Json trozos = Json::array();
  // Café falls in both slices, so joining has to merge products by name and order them again, not
  // just append the lists.
  for (std::size_t i = 0; i < ventas.size(); i += 2) {
    Json parte = Json::array();
    for (std::size_t k = i; k < std::min(ventas.size(), i + 2); ++k) parte.push_back(ventas[k]);
    trozos.push_back(resumen(parte, "2026-03-14", "2026-03-16", kCortes));
  }
  EXPECT_EQ(juntarResumenes(trozos), r);
  // Two sales of 10,00 € and one of 5,01 €: 8,34 € a ticket.
  const Json tres = Json::parse(R"([{"total":1000},{"total":1000},{"total":501}])");
  EXPECT_EQ(resumen(tres, "2026-03-14", "2026-03-14", Json::array())["medio"], 834);
  // With no sales there is nothing to divide by, and the average is 0.
  EXPECT_EQ(resumen(Json::array(), "2026-03-14", "2026-03-14", Json::array())["medio"], 0);
}

// The compact form as a page writes it: plain values as numbers and text indices, any sale
// holding something else as its record in `resto`.
std::string compacto(const Json& ventas, const char* desde, const char* hasta, const Json& cortes,
                     const Json& antes = nullptr, bool sigue = false) {
  // Each text is kept once in textos, and indices gives its position there. numeros is one flat
  // run for all the sales, with nothing between them, so a reader finds its way by the counts
  // written before each group.
  std::vector<std::string> textos;
  std::map<std::string, double> indices;
  std::vector<double> numeros;
  Json resto = Json::array();
  // NaN stands for an absent number and keeps it apart from a real 0: a line without "c" counts as
  // one unit, not none.
  const double nada = std::nan("");
  for (const Json& v : ventas) {
    // The sale is built apart in r, with a leading 0 for a plain one, and joins numeros only if
    // bien still holds at the end. A sale that fails halfway leaves no numbers behind, though
    // texts it added to textos stay.
    std::vector<double> r{0};
    bool bien = v.is_object();
    // The void(...) gives that return the same type as the push_back ones, which the lambda's
    // deduced return type needs.
    const auto texto = [&](const Json& t) {
      if (t.is_null()) return r.push_back(-1);
      if (!t.is_string()) return void(bien = false);
      // The index offered is the size of textos before the push, which is the place the new text
      // will take. For a known text try_emplace changes nothing and the earlier index is reused.
      auto [it, nuevo] = indices.try_emplace(t.get<std::string>(), static_cast<double>(textos.size()));
      if (nuevo) textos.push_back(it->first);
      r.push_back(it->second);
    };
    const auto numero = [&](const Json& x) {
      if (x.is_null()) return r.push_back(nada);
      if (!x.is_number_integer()) return void(bien = false);
      r.push_back(static_cast<double>(x.get<int64_t>()));
    };
    // contains is asked first because operator[] on a const Json needs the key to exist. A missing
    // key gives null, which texto and numero write as absent.
    const auto campo = [&](const Json& o, const char* k) { return o.is_object() && o.contains(k) ? o[k] : Json(); };
    // The order of the pushes below is the format itself, since no number says what it is. A
    // change here needs the same change in the reader and in the positions used by
    // ResumenCompactoRoto.
    if (bien) {
      numero(campo(v, "hora"));
      numero(campo(v, "total"));
      texto(campo(v, "modulo"));
      const Json lineas = campo(v, "lineas").is_array() ? campo(v, "lineas") : Json::array();
      r.push_back(static_cast<double>(lineas.size()));
      for (const Json& l : lineas) {
        bien = bien && l.is_object();
        texto(campo(l, "n"));
        numero(campo(l, "c"));
        numero(campo(l, "t"));
        texto(campo(l, "cat"));
      }
      const Json iva = campo(v, "iva");
      // -1 covers a missing, empty or non-list iva, where the VAT has to be worked out from the
      // total.
      r.push_back(iva.is_array() && !iva.empty() ? static_cast<double>(iva.size()) : -1);
      if (iva.is_array()) {
        for (const Json& l : iva) {
          bien = bien && l.is_object();
          numero(campo(l, "iva"));
          numero(campo(l, "base"));
          numero(campo(l, "cuota"));
        }
      }
      texto(campo(v, "metodo"));
      const Json partes = campo(v, "partes");
      if (!partes.is_object()) r.push_back(-1);
      else {
        // Null parts are taken out before counting, because the count must match the pairs that
        // follow it.
        Json conImporte = Json::object();
        for (const auto& [k, x] : partes.items()) if (!x.is_null()) conImporte[k] = x;
        r.push_back(static_cast<double>(conImporte.size()));
        for (const auto& [k, x] : conImporte.items()) {
          texto(Json(k));
          numero(x);
        }
      }
    }
    if (bien) numeros.insert(numeros.end(), r.begin(), r.end());
    else {
      // The 1 carries no position, so the n-th 1 stands for the n-th record of resto. The two
      // pushes must stay together.
      numeros.push_back(1);
      resto.push_back(v);
    }
  }
  Json cabecera = {{"desde", desde}, {"hasta", hasta}, {"cortes", cortes}, {"textos", textos}, {"resto", resto}};
  if (sigue) cabecera["sigue"] = true;
  if (!antes.is_null()) cabecera["antes"] = antes;
  const std::string cab = cabecera.dump();
  std::string b(8, '\0');
  // The length of the header goes in the first four bytes, lowest byte first: 300 is written 2c 01
  // 00 00. The next four stay zero, the numbers start at byte 8, and the header itself comes last.
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>((cab.size() >> (8 * i)) & 0xff);
  for (const double x : numeros) b.append(reinterpret_cast<const char*>(&x), 8);
  return b + cab;
}

// The compact form sums to the same summary as the records, loose ones included, in one pass:
// items of equal amount keep the order in which they first appeared, whichever way they came.
TEST(Informes, ResumenCompacto) {
  const Json ejemplo = Json::parse(kVentas);
  // Plain sales sit between loose ones, so the test also covers going back and forth between the
  // numbers and resto. A text amount, a decimal hour, a numeric modulo and a null line each send
  // their sale to resto.
  const Json sueltas = Json::parse(R"([
    {"hora":1773450000000,"total":"12,10","metodo":"bizum","modulo":"Fiestas"},
    {"hora":1773450000001,"total":300,"metodo":"mixto","partes":{"efectivo":100,"tarjeta":null,"bizum":"2,00"},
     "modulo":"Cafetería","lineas":[{"n":"Zumo","t":150},{"n":"Agua","c":2,"t":150,"cat":null}]},
    null, 7, "venta",
    {"total":150,"metodo":"mixto","modulo":"Cafetería","lineas":[{"n":"Agua","t":150,"cat":"Bebidas"}],"iva":[]},
    {"hora":1773529200000,"total":150,"metodo":"","lineas":{"n":"no es una lista"},"iva":{"iva":10}},
    {"hora":1773529200000,"total":150,"metodo":"tarjeta","lineas":[null,{"n":"Zumo","t":150}]},
    {"hora":1773529200000,"total":99,"metodo":"cheque","modulo":12,"iva":[{"iva":4,"base":95}, {"cuota":4}]},
    {"hora":1773529200000.5,"total":1,"metodo":"efectivo","lineas":[{"n":"Agua","c":1.5,"t":1}]},
    {"hora":1773702000000,"total":100,"metodo":"tarjeta","partes":{"efectivo":100},"lineas":[{"t":100}]}
  ])");
  const struct {
    const char* que;
    Json ventas;
    const char* desde;
    const char* hasta;
    Json cortes;
  } casos[] = {
      {"el ejemplo", ejemplo, "2026-03-14", "2026-03-16", kCortes},
      {"registros sueltos", sueltas, "2026-03-14", "2026-03-16", kCortes},
      {"todo junto", [&] { Json j = sueltas; for (const Json& v : ejemplo) j.push_back(v); return j; }(), "2026-03-14", "2026-03-16", kCortes},
      {"sin días", ejemplo, "no", "2026-03-16", Json::array()},
      {"ninguna", Json::array(), "2026-03-14", "2026-03-14", Json::array()},
  };
  for (const auto& c : casos) {
    const auto r = resumenCompacto(compacto(c.ventas, c.desde, c.hasta, c.cortes));
    ASSERT_TRUE(r.has_value()) << c.que;
    EXPECT_EQ(*r, resumen(c.ventas, c.desde, c.hasta, c.cortes)) << c.que;
  }
  // In two slices, cut anywhere, the sums of the first taken up by the second: the same summary
  // as in one go (items of equal amount first seen on either side of the cut included).
  const Json todas = casos[2].ventas;
  // The cut runs from 0 to the size inclusive, so each slice is empty once. The first call passes
  // sigue, and its result goes into the second as antes.
  for (std::size_t corte = 0; corte <= todas.size(); ++corte) {
    const Json primera(todas.begin(), todas.begin() + static_cast<std::ptrdiff_t>(corte));
    const Json segunda(todas.begin() + static_cast<std::ptrdiff_t>(corte), todas.end());
    const auto antes = resumenCompacto(compacto(primera, "2026-03-14", "2026-03-16", kCortes, nullptr, true));
    ASSERT_TRUE(antes.has_value()) << corte;
    const auto r = resumenCompacto(compacto(segunda, "2026-03-14", "2026-03-16", kCortes, *antes));
    ASSERT_TRUE(r.has_value()) << corte;
    EXPECT_EQ(*r, resumen(todas, "2026-03-14", "2026-03-16", kCortes)) << corte;
  }
  // The pages' bytes entry reads the form where it lies, to the same summary.
  EXPECT_EQ(quelmo::llamarBytes("informes.resumenCompacto", compacto(ejemplo, "2026-03-14", "2026-03-16", kCortes)).valor(),
            resumen(ejemplo, "2026-03-14", "2026-03-16", kCortes));
  // The mixed payment counts its parts holding an amount, a record with an unreadable one
  // included as resumen reads it; a method's sums agree with the till's.
  const auto r = resumenCompacto(compacto(sueltas, "2026-03-14", "2026-03-16", kCortes));
  EXPECT_EQ((*r)["porMetodo"], Json::parse(quelmo::llamar("negocio.sumarPorMetodo", Json::array({sueltas}).dump()))["ok"]);
  // Agua adds 2, 1 (no "c") and 1.5 rounded to 2, for 150 + 150 + 1 = 301. That cent puts it ahead
  // of Zumo, which has 300.
  EXPECT_EQ((*r)["productos"][0], (Json{{"nombre", "Agua"}, {"cantidad", 5}, {"importe", 301}}));
}

// Bytes that don't hold a compact form are refused whole, never half read.
TEST(Informes, ResumenCompactoRoto) {
  const std::string bien = compacto(Json::parse(R"([{"hora":1,"total":100,"metodo":"tarjeta","lineas":[{"n":"Café","t":100}]}])"),
                                    "2026-03-14", "2026-03-14", Json::array());
  ASSERT_TRUE(resumenCompacto(bien).has_value());
  // Overwrites the i-th number after the eight bytes of the length and leaves the rest alone, so a
  // refusal can only come from that number.
  const auto cambiar = [&](std::size_t i, double x) {
    std::string b = bien;
    std::memcpy(b.data() + 8 + 8 * i, &x, 8);
    return b;
  };
  // Numbers of the sale: 0 clase, 1 hora, 2 total, 3 modulo, 4 lines, 5-8 the line, 9 VAT lines,
  // 10 metodo, 11 parts.
  const std::pair<const char*, std::string> rotos[] = {
      {"vacío", ""},
      {"sin sitio para la longitud", std::string("\x00\x00\x00\x00", 4)},
      {"cabecera más larga que los bytes", std::string("\xff\xff\x00\x00\x00\x00\x00\x00{}", 10)},
      {"cabecera que no es JSON", std::string("\x02\x00\x00\x00\x00\x00\x00\x00{x", 10)},
      {"números partidos", bien.substr(0, 8) + bien.substr(11)},
      {"clase desconocida", cambiar(0, 2)},
      {"un registro de resto que no está", cambiar(0, 1)},
      {"importe con decimales", cambiar(2, 1.5)},
      {"importe fuera de lo exacto", cambiar(2, 1e300)},
      {"texto que no existe", cambiar(3, 40)},
      {"texto negativo", cambiar(3, -3)},
      {"más líneas de las que hay", cambiar(4, 3)},
      {"cuenta negativa", cambiar(4, -2)},
  };
  // Some rows differ from a valid form by little: -3 is refused as a text although -1 means none,
  // and three lines are announced where one follows. Dropping three bytes leaves a run of numbers
  // that is not a multiple of eight.
  for (const auto& [que, b] : rotos) EXPECT_FALSE(resumenCompacto(b).has_value()) << que;
  EXPECT_EQ(Json::parse(quelmo::llamar("informes.resumenCompacto", "[[1,2,3]]")),
            Json::parse(R"({"error":"Faltan las ventas del informe"})"));
}

TEST(Informes, CobrosACuenta) {
  // The payments sit around the limits: 1000 and 1999 are inside, 2001 is outside, and the one
  // with a null time belongs to no period.
  const Json datos = Json::parse(R"({
    "desde": 1000, "hasta": 2000, "hoy": "2026-03-14",
    "paquetes": [{"id":"p","nombre":"Básico","precio":1500,"minimo":1}],
    "fiestas": [
      {"cumple":"Lúa","dia":"2026-03-20","paquete":"p","ninos":10,"pagado":5000,
       "pagos":[{"en":1500,"importe":3000,"metodo":"bizum"},{"en":null,"importe":2000,"nota":"Importado"}]},
      {"cumple":"Nil","dia":"2026-03-18","paquete":"p","ninos":10,"pagado":0,"cancelada":true,
       "pagos":[{"en":1999,"importe":1000,"metodo":"tarjeta"}]},
      {"cumple":"Ayer","dia":"2026-03-13","paquete":"p","ninos":10,"pagado":0,"pagos":[{"en":2001,"importe":1}]}
    ],
    "campamentos": [
      {"nombre":"Semana Santa","inicio":"2026-03-30","fin":"2026-04-03","precio":9000,"inscritos":[
        {"nino":"Vega","pagado":2000,"pagos":[{"en":1000,"importe":2000,"metodo":"efectivo"}]},
        {"nino":"Leo","pagado":0,"baja":true}]}
    ]})");
  const Json r = cobrosACuenta(datos);
  // The latest payment comes first. The cancelled party of Nil still appears, because its money
  // was collected within the period.
  EXPECT_EQ(r["cobrados"], Json::parse(R"([
    {"en":1999,"importe":1000,"metodo":"tarjeta","que":"Fiesta de Nil","dia":"2026-03-18"},
    {"en":1500,"importe":3000,"metodo":"bizum","que":"Fiesta de Lúa","dia":"2026-03-20"},
    {"en":1000,"importe":2000,"metodo":"efectivo","que":"Semana Santa · Vega","dia":"2026-03-30"}])"));
  EXPECT_EQ(r["totalCobrado"], 6000);
  const Json total = Json::parse(quelmo::llamar("fiestas.totalFiesta", R"([{"paquete":"p","ninos":10},[{"id":"p","nombre":"Básico","precio":1500,"minimo":1}]])"))["ok"];
  // Left out are the cancelled party, the one before today and the child marked as baja. The 5000
  // paid for Lúa includes the 2000 without a time that cobrados omits; the camp owes 9000 - 2000 =
  // 7000.
  EXPECT_EQ(r["pendientes"], Json::parse(R"([{"que":"Fiesta de Lúa","dia":"2026-03-20","falta":)" +
                                          std::to_string(total.get<int64_t>() - 5000) +
                                          R"(,"pagado":5000},{"que":"Semana Santa · Vega","dia":"2026-03-30","falta":7000,"pagado":2000}])"));
}

TEST(Informes, DesdeLaPagina) {
  EXPECT_EQ(Json::parse(quelmo::llamar("informes.rango", R"(["semana","2026-03-15"])")),
            Json::parse(R"({"ok":{"desde":"2026-03-09","hasta":"2026-03-15"}})"));
  EXPECT_EQ(Json::parse(quelmo::llamar("informes.rangos", "[]"))["ok"][4], Json::parse(R"(["mesPasado","El mes pasado"])"));
  // The four values are the four arguments, not four sales: null takes the place of the list, so
  // there are no tickets.
  EXPECT_EQ(Json::parse(quelmo::llamar("informes.resumen", R"([null, 3, {}, "x"])"))["ok"]["tickets"], 0);
}

}  // namespace
