// Family passes: thin wrappers over the rule core (core/include/quelmo/bonos.hpp holds the
// rules). The family record is never changed here; the exit writes `bonos` back when it charges.
import { llamar } from './motor.js';

// Children leaving, [{ nombre, minutos }] (elapsed, fractions allowed), priced on the rate of the
// day after the family's passes, in the order given: { detalle: [{ nombre, minutos, precio,
// cubre: null|'dia'|'entrada'|'minutos', minBono }], bonos: { bonoDias, bonoEntradas, bonoMin,
// diasUsados } }. `hoy` is today's local date 'AAAA-MM-DD'; `usar` false prices every stay in full.
export const cobroConBonos = (ninos, fam, tarifa, hoy, usar = true) =>
  llamar('bonos.cobroConBonos', ninos, fam ?? null, tarifa, hoy ?? null, usar);

// Whether the family has any pass left or a day already used. Given `hoy`, only a day used
// today counts: an older one covers nothing at this exit.
export const tieneBono = (fam, hoy) => llamar('bonos.tieneBono', fam ?? null, hoy ?? null);

// What is left: "3 días · 8 entradas · 120 min"; '' for nothing.
export const textoBonos = fam => llamar('bonos.textoBonos', fam ?? null);
