// The entries of a disk image or archive, and of a plain file's AppleDouble
// sidecar, for the file source: what the containers library reads, made
// entries with safe output names.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "source.h"

// The most bytes of a disk image or archive read into memory.
constexpr std::size_t kMostImageBytes = std::size_t{1} << 31;

// Whether bytes, the start of an input, look like a disk image or archive
// (a MacBinary file counts only when it wraps one): worth reading whole.
bool IsContainer(std::span<const unsigned char> bytes);

// Reads the container bytes (the input path, named name in messages) and
// hands take each entry: the pictures (every file with everyFile), or with
// selection ("Folder/Name") only that one.  The reason where the container
// refuses, holds no picture, or has no file selection.  recognised is false,
// and nothing is handed on, when the bytes are no container after all.
std::optional<std::string> ForEachContainerEntry(const std::string &path, const std::string &name,
                                                 std::span<const unsigned char> bytes, const std::string &selection,
                                                 const SourceOptions &options,
                                                 const std::function<void(Entry &)> &take, bool &recognised);

// What an AppleDouble sidecar says of a plain file's entry: its Mac fields,
// and for a data fork typed "PNTG" there a MacBinary header in front of its
// bytes, so that every reading takes it as the picture it is.  Nothing
// changes when sidecar is not AppleDouble.
void ApplySidecar(Entry &entry, const std::vector<unsigned char> &sidecar);
