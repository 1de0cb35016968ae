// The assembler for JavaScript: one call that assembles the page's files in
// memory, the same library run that the command line makes on disk.
//
//   assemble(files, format, definitions, syntax) -> {status, messages, output, listing}
//
// `files` maps each name to its contents (a string, taken as UTF-8, or a
// Uint8Array); the source is the file "main.asm". `format` is "bin" or "com",
// `definitions` an array of "NAME=value" texts, each given as -dNAME=value;
// `syntax` the language, "kestrel" or "nasm", given as --syntax=.
// `output` and `listing` are Uint8Arrays, empty when the run failed.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

#include "kestrel/kestrel.h"

namespace {

using emscripten::val;

const std::string source_name = "main.asm";
const std::string output_name = "main.bin";
const std::string listing_name = "main.lst";

std::string bytes_of(const val& contents) {
  if (contents.isString()) return contents.as<std::string>();
  const std::vector<unsigned char> bytes = emscripten::convertJSArrayToNumberVector<unsigned char>(contents);
  return std::string(bytes.begin(), bytes.end());
}

// A copy in JavaScript's memory: a view into the module's memory would change
// under the caller with the next run.
val byte_array(const std::string* bytes) {
  if (bytes == nullptr) return val::global("Uint8Array").new_(0);
  const val view(emscripten::typed_memory_view(bytes->size(), reinterpret_cast<const unsigned char*>(bytes->data())));
  return val::global("Uint8Array").new_(view);
}

val assemble(const val& files, const std::string& format, const val& definitions, const std::string& syntax) {
  kestrel::MemoryFiles memory;
  const val names = val::global("Object").call<val>("keys", files);
  const int name_count = names["length"].as<int>();
  for (int i = 0; i < name_count; ++i) {
    const std::string name = names[i].as<std::string>();
    memory.set(name, bytes_of(files[name]));
  }
  std::vector<std::string> arguments = {"-f", format, source_name, "-o", output_name, "-l", listing_name};
  const int definition_count = definitions["length"].as<int>();
  for (int i = 0; i < definition_count; ++i) arguments.push_back("-d" + definitions[i].as<std::string>());
  arguments.push_back("--syntax=" + syntax);

  kestrel::StringSink messages;
  kestrel::StringSink printed;
  const int status = kestrel::run(arguments, memory, messages, printed);
  val result = val::object();
  result.set("status", status);
  result.set("messages", messages.text + printed.text);
  result.set("output", byte_array(memory.find(output_name)));
  result.set("listing", byte_array(memory.find(listing_name)));
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(kestrel) { emscripten::function("assemble", &assemble); }
