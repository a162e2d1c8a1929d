// Runs the real quelmo-servidor binary as a child process, for what only a process can show:
// flags and environment, signals, and a kill in the middle of work.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace prueba {

std::uint16_t puertoLibre();

class Proceso {
 public:
  // `entorno`: extra NAME=value entries added to this process's environment.
  Proceso(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {});
  ~Proceso();
  // Waits until the port accepts connections; false if the process ended first or time ran out.
  bool esperarPuerto(std::uint16_t puerto, int ms = 10000);
  void senal(int s);
  // Waits for the end; returns the exit status, or 128+signal when killed; -1 on time-out.
  int esperar(int ms = 10000);
  std::string salida() const;  // what it wrote to stdout and stderr
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string archivoSalida_;
  bool terminado_ = false;
};

}  // namespace prueba
