/*
 * Converts engine events to header bytes and back through the shared codec, and gives each sandbox
 * layer a fixed text name. Decoding adds a check of its own after the codec succeeds: a Ready
 * event from another protocol version comes back as an error, so callers never see such an event.
 */
#include "osmirapdf/protocol/events.hpp"

#include "encoding/schema.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::protocol {

std::expected<HeaderBytes, EncodingError> encode_event(const EngineEvent& event) {
  return codec::encode_message(event);
}

std::expected<EngineEvent, EncodingError> decode_event(syntax::BytesView header) {
  OSMIRA_TRY(EngineEvent event, codec::decode_message<EngineEvent>(header));
  // Ready is the one event compared with kProtocolVersion here. If that is 18, a Ready holding 17
  // decodes well and is still returned as other_version(17).
  if (const auto* ready = std::get_if<event::Ready>(&event);
      ready != nullptr && ready->version != kProtocolVersion) {
    return std::unexpected(EncodingError::other_version(ready->version));
  }
  return event;
}

// There is no generic lambda to fall back on, so a layer type added to the variant does not
// compile until it gets a name here.
std::string sandbox_layer_name(const SandboxLayer& layer) {
  return std::visit(
      syntax::Overloaded{
          [](layer::Off) -> std::string { return "off"; },
          [](layer::NoNewPrivs) -> std::string { return "no-new-privs"; },
          [](layer::Seccomp) -> std::string { return "seccomp"; },
          [](layer::Landlock landlock) -> std::string {
            // An abi of 3 gives "landlock-v3" when full is set and "landlock-v3 (partial)" when it
            // is not.
            return "landlock-v" + syntax::write_int64(landlock.abi) +
                   (landlock.full ? "" : " (partial)");
          },
          [](layer::MemoryLimit) -> std::string { return "memory-limit"; },
          [](layer::Seatbelt) -> std::string { return "seatbelt"; },
          [](layer::Job) -> std::string { return "job"; },
          [](layer::LowIntegrity) -> std::string { return "low-integrity"; },
          [](layer::RestrictedToken) -> std::string { return "restricted-token"; },
          [](layer::NoChildProcesses) -> std::string { return "no-child-processes"; },
          [](layer::SignedImagesOnly) -> std::string { return "signed-images-only"; },
          [](layer::NoDynamicCode) -> std::string { return "no-dynamic-code"; },
          [](layer::AppSandbox) -> std::string { return "app-sandbox"; },
          [](layer::NoNewDescriptors) -> std::string { return "no-new-descriptors"; },
      },
      layer);
}

}  // namespace osmirapdf::protocol
