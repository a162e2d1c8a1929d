// The actions of the help layer: the help panel (the side bar's "Ayuda" button and Settings'
// "Ayuda y soporte"), the guided tour opened on purpose, and the support messages sent from the
// panel. The error layer comes in with them, so every page error is noted from the start.
import '../errores.js';
import { empezarGuia } from '../guia.js';
import { abrirAyuda, enviarSoporte, responderSoporte } from '../soporte.js';
import { cerrarPanel } from '../util.js';
import { ir } from '../vista.js';

export const acciones = {
  ayuda: () => abrirAyuda(),
  // The panel would cover the parts the tour lights up.
  guia: () => {
    cerrarPanel();
    empezarGuia({ forzar: true, alNavegar: ruta => ir(ruta) });
  },
  'soporte-enviar': () => enviarSoporte(false),
  'soporte-responder': d => responderSoporte(d.id),
};
