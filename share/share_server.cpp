#include "share/share_server.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kelvo::share {

namespace {

// The module of the installed program, found from where the program is (bin/kelvo ->
// ../lib/<triplet>/kelvo/, KELVO_SHARE_MODULE_INSTALLED is relative to the prefix), so a program
// unpacked anywhere loads its own; else the one of the build tree the program came from.
std::string module_path() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = program.parent_path().parent_path() / KELVO_SHARE_MODULE_INSTALLED;
    if (std::filesystem::exists(installed, error)) return installed.string();
  }
  return KELVO_SHARE_MODULE_BUILD;
}

// Loaded once and kept for the life of the process: the server's thread runs its code, and
// GLib's types cannot be registered twice.
MakeShareServer* share_server_maker() {
  static MakeShareServer* maker = nullptr;
  if (maker) return maker;
  const std::string path = module_path();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw std::runtime_error(std::string("the sharing server could not be loaded: ") + dlerror());
  maker = reinterpret_cast<MakeShareServer*>(dlsym(module, make_share_server_symbol));
  if (!maker) throw std::runtime_error("the sharing server module " + path + " has no entry point");
  return maker;
}

}  // namespace

struct ShareServer::Impl {
  std::unique_ptr<ShareServerBackend> backend;
};

ShareServer::ShareServer(ServerOptions options) : impl(std::make_unique<Impl>()) {
  impl->backend.reset(share_server_maker()(options));
}

ShareServer::~ShareServer() = default;

int ShareServer::port() const { return impl->backend->port(); }
std::vector<std::string> ShareServer::base_urls() const { return impl->backend->base_urls(); }
void ShareServer::publish(const TimerState& state) { impl->backend->publish(state); }
int ShareServer::wake_fd() const { return impl->backend->wake_fd(); }
std::optional<ReceivedCommand> ShareServer::take_command() { return impl->backend->take_command(); }
void ShareServer::refuse(const ReceivedCommand& command, const std::string& reason) {
  impl->backend->refuse(command, reason);
}
void ShareServer::ran(const ReceivedCommand& command) { impl->backend->ran(command); }
std::size_t ShareServer::waiting_commands() const { return impl->backend->waiting_commands(); }
std::size_t ShareServer::connection_count() const { return impl->backend->connection_count(); }
ApiRefusals ShareServer::api_refusals() const { return impl->backend->api_refusals(); }

}  // namespace kelvo::share
