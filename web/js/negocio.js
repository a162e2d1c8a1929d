// Business rules (payments, stock, kitchen lines, barcodes, PINs and roles, phone numbers, CSV):
// thin wrappers over the rule core.
import { llamar } from './motor.js';

// The phone as WhatsApp's international digits ("600 11 22 33" -> "34600112233"), or null.
export const telWa = tel => llamar('negocio.telWa', tel);
