// Camp and workshop rules: thin wrappers over the rule core (core/include/quelmo/campamentos.hpp
// holds the rules). Money is whole cents; days are local 'AAAA-MM-DD'. The rules never read a
// clock: the day that is "today" is worked out here, on this device's local time.
import { llamar } from './motor.js';
import { anotarPago as anotarPagoFiesta } from './fiestas.js';
import { iso } from './util.js';

// Weekday letters, Monday first; `dias` holds 1 (Monday) … 7 (Sunday).
export const DIAS_SEM = Object.freeze(['L', 'M', 'X', 'J', 'V', 'S', 'D']);

// This device's local day now.
export const hoyLocal = (ahora = Date.now()) => iso(ahora);

// The activity dates, ascending: the weekdays of `dias` (Monday to Friday when empty) between
// `inicio` and `fin`, within the first 400 days.
export const diasDe = c => llamar('campamentos.diasDe', c);

// The enrolments that were not dropped, in enrolment order.
export const activos = c => llamar('campamentos.activos', c);

// plazas − active enrolments, at least 0.
export const plazasLibres = c => llamar('campamentos.plazasLibres', c);

// Whether the camp meets on `dia` (today by default).
export const hayHoy = (c, dia = hoyLocal()) => llamar('campamentos.hayHoy', c, dia);

// What the child still owes: precio − pagado, at least 0.
export const pendienteDe = (c, i) => llamar('campamentos.pendienteDe', c, i);

// 'pagada', 'senal' or 'sin-senal', as parties.
export const estadoPago = (c, i) => llamar('campamentos.estadoPago', c, i);

// { vinieron, de } of the active enrolments on `dia`.
export const asistencia = (c, dia) => llamar('campamentos.asistencia', c, dia);

// { cobrado, falta, total } over the active enrolments.
export const cuentas = c => llamar('campamentos.cuentas', c);

// The first problem that keeps the camp from being saved, or ''.
export const revisarCampamento = c => llamar('campamentos.revisarCampamento', c);

// null when the child may be enrolled paying `importe` cents now, else the reason.
export const comprobarInscripcion = (c, nino, importe) => llamar('campamentos.comprobarInscripcion', c, nino ?? '', importe);

// null when `importe` cents may be charged to the enrolment, else the reason.
export const comprobarCobro = (c, i, importe) => llamar('campamentos.comprobarCobro', c, i, importe);

// The day the attendance list shows: the chosen one when it is an activity date, else today
// when it is one, else the next activity date, else the last; null without activity dates.
export const diaLista = (c, elegido, hoy = hoyLocal()) => llamar('campamentos.diaLista', c, elegido ?? null, hoy);

// Records a payment on the enrolment with the party payment rule: `pagos` gets the entry and
// `pagado` their sum. Returns the same record; an amount not above 0 throws and changes nothing.
export const anotarPago = (inscrito, pago) => anotarPagoFiesta(inscrito, pago);
