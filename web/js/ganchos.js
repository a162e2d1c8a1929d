// Plug points for the layers that arrive after the frame: the cloud (accounts and records), the
// staff shifts, the search palette and the barcode reader, the guided tour, help and error
// reports. Each layer is a module that fills its slot when it is imported, e.g. in nube.js:
//
//   import { ganchos } from './ganchos.js';
//   ganchos.nube = { alCambiarUsuario, iniciarNube, pararNube, subir, enviarEntrada, enEmulador };
//
// and app.js imports that module once. An empty slot means the layer isn't there: the program
// behaves as a program without it (no account, no staff, no palette, no tour) and never
// pretends otherwise. The members each slot may carry are listed with it; every one is optional.

export const ganchos = {
  // Cloud layer.
  //   alCambiarUsuario(fn)      fn(usuario | null) at start and at every sign-in or sign-out
  //   iniciarNube(cuenta)       enter cloud mode for the account (new-park data set, listening)
  //   pararNube()               stop listening to the park's records
  //   subir()                   upload what changed (called by guardar in cloud mode)
  //   sembrarParque()           apply the pending seed of a new account
  //   enviarEntrada(form)       a form of the sign-in screen was sent
  //   enEmulador()              true while talking to local emulators
  //   trasArrancar()            the first screen is on view: start what waited for it
  nube: null,

  // Staff and shifts.
  //   restaurar()               read this device's open shift from its device key
  //   pedir()                   show or hide the shift screen as the staff list requires
  //   mostrando()               the shift screen is showing
  //   tecla(ev)                 a key while the shift screen shows
  //   puedeVer(seccion)         the role of the open shift may open that section
  //   primeraSeccion()          where a device of that role lands
  //   nombre()                  the name stamped on records ("Turno de …")
  //   detalle()                 second line of the shift card when staff are listed
  turno: null,

  // Search palette.
  //   abrir(), cerrar(), abierta(), tecla(ev) → true when the palette used the key
  paleta: null,

  // Barcode reader.
  //   alimentar(ev)             every key press that produces one character
  //   enter(ev) → true          the reader used this Enter
  lector: null,

  // Guided tour: empezar({ forzar, alNavegar }), mostrando(). While it runs it listens to the
  // keys itself, ahead of the program's handler (a capturing listener on window).
  guia: null,

  // Help and support: cargarConsultas(leer), abrirAyuda().
  soporte: null,

  // Error reports: anotarError(mensaje, donde, pila).
  errores: null,

  // Import: leerArchivo(archivo) for a file dropped on an import zone.
  importar: null,
};
