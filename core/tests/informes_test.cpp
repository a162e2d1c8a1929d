// Reports: presets around week and year ends, the 400-day cap, the VAT of a sale without its own
// lines, the summary of a small day of sales, and what is collected and still owed on account.
#include "quelmo/informes.hpp"

#include <gtest/gtest.h>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
using namespace quelmo::informes;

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
  EXPECT_TRUE(diasEntre("2026-03-02", "2026-03-01").empty());
  EXPECT_TRUE(diasEntre("ayer", "2026-03-01").empty());
  const auto largo = diasEntre("2025-01-01", "2026-12-31");
  ASSERT_EQ(largo.size(), kMaxDias);
  EXPECT_EQ(largo.back(), "2026-02-04");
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
  for (const auto& [venta, esperado] : casos) EXPECT_EQ(desgloseVenta(Json::parse(venta)), Json::parse(esperado)) << venta;
}

// Three days in March; the day starts are what a page in Madrid would pass.
const Json kCortes = {1773442800000, 1773529200000, 1773615600000, 1773702000000};

TEST(Informes, Resumen) {
  const Json ventas = Json::parse(R"([
    {"hora":1773450000000,"total":1000,"metodo":"tarjeta","modulo":"Entradas",
     "iva":[{"iva":21,"base":826,"cuota":174}],"lineas":[{"n":"Estancia 1 h","c":1,"t":1000}]},
    {"hora":1773460000000,"total":1000,"metodo":"mixto","partes":{"efectivo":400,"bizum":600},"modulo":"Cafetería",
     "iva":[{"iva":10,"base":909,"cuota":91}],"lineas":[{"n":"Café","c":2,"t":300,"cat":"Bebidas"},{"n":"Gofre","c":1,"t":700}]},
    {"hora":1773620000000,"total":501,"metodo":"efectivo",
     "lineas":[{"n":"Café","t":150}]},
    {"hora":1773800000000,"total":1210,"metodo":"online","modulo":"Fiestas"}
  ])");
  const Json r = resumen(ventas, "2026-03-14", "2026-03-16", kCortes);
  EXPECT_EQ(r["total"], 3711);
  EXPECT_EQ(r["tickets"], 4);
  EXPECT_EQ(r["medio"], 928);
  EXPECT_EQ(r["porDia"], (Json{{"2026-03-14", 2000}, {"2026-03-15", 0}, {"2026-03-16", 501}}));
  EXPECT_EQ(r["porMetodo"], (Json{{"efectivo", 901}, {"tarjeta", 1000}, {"bizum", 600}, {"online", 1210}}));
  EXPECT_EQ(r["porModulo"], (Json{{"Entradas", 1000}, {"Cafetería", 1000}, {"Otros", 501}, {"Fiestas", 1210}}));
  EXPECT_EQ(r["porCategoria"], (Json{{"Bebidas", 300}, {"Otros", 700}}));
  EXPECT_EQ(r["productos"], Json::parse(R"([{"nombre":"Estancia 1 h","cantidad":1,"importe":1000},
    {"nombre":"Gofre","cantidad":1,"importe":700},{"nombre":"Café","cantidad":3,"importe":450}])"));
  EXPECT_EQ(r["iva"], Json::parse(R"([{"iva":21,"base":2240,"cuota":471,"total":2711},
    {"iva":10,"base":909,"cuota":91,"total":1000}])"));
  // The same sales summed in slices give the same summary.
  Json trozos = Json::array();
  for (std::size_t i = 0; i < ventas.size(); i += 2) {
    Json parte = Json::array();
    for (std::size_t k = i; k < std::min(ventas.size(), i + 2); ++k) parte.push_back(ventas[k]);
    trozos.push_back(resumen(parte, "2026-03-14", "2026-03-16", kCortes));
  }
  EXPECT_EQ(juntarResumenes(trozos), r);
  // Two sales of 10,00 € and one of 5,01 €: 8,34 € a ticket.
  const Json tres = Json::parse(R"([{"total":1000},{"total":1000},{"total":501}])");
  EXPECT_EQ(resumen(tres, "2026-03-14", "2026-03-14", Json::array())["medio"], 834);
  EXPECT_EQ(resumen(Json::array(), "2026-03-14", "2026-03-14", Json::array())["medio"], 0);
}

TEST(Informes, CobrosACuenta) {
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
  EXPECT_EQ(r["cobrados"], Json::parse(R"([
    {"en":1999,"importe":1000,"metodo":"tarjeta","que":"Fiesta de Nil","dia":"2026-03-18"},
    {"en":1500,"importe":3000,"metodo":"bizum","que":"Fiesta de Lúa","dia":"2026-03-20"},
    {"en":1000,"importe":2000,"metodo":"efectivo","que":"Semana Santa · Vega","dia":"2026-03-30"}])"));
  EXPECT_EQ(r["totalCobrado"], 6000);
  const Json total = Json::parse(quelmo::llamar("fiestas.totalFiesta", R"([{"paquete":"p","ninos":10},[{"id":"p","nombre":"Básico","precio":1500,"minimo":1}]])"))["ok"];
  EXPECT_EQ(r["pendientes"], Json::parse(R"([{"que":"Fiesta de Lúa","dia":"2026-03-20","falta":)" +
                                          std::to_string(total.get<int64_t>() - 5000) +
                                          R"(,"pagado":5000},{"que":"Semana Santa · Vega","dia":"2026-03-30","falta":7000,"pagado":2000}])"));
}

TEST(Informes, DesdeLaPagina) {
  EXPECT_EQ(Json::parse(quelmo::llamar("informes.rango", R"(["semana","2026-03-15"])")),
            Json::parse(R"({"ok":{"desde":"2026-03-09","hasta":"2026-03-15"}})"));
  EXPECT_EQ(Json::parse(quelmo::llamar("informes.rangos", "[]"))["ok"][4], Json::parse(R"(["mesPasado","El mes pasado"])"));
  EXPECT_EQ(Json::parse(quelmo::llamar("informes.resumen", R"([null, 3, {}, "x"])"))["ok"]["tickets"], 0);
}

}  // namespace
