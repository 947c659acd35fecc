// hge_gl_snapshot.h: screenshot file naming and the 24-bit BMP format, for
// System_Snapshot, without any GL.
//
// A screenshot without a given name is "shot%03d.bmp" numbered by the count
// of files matching "shot???.bmp" in the working directory; where that name is
// already taken (a shot in the middle was deleted), the next free number is
// used instead, so no screenshot is ever overwritten.
//
// Depends on the C++ standard library and POSIX (fnmatch, dirent).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file name for the next screenshot given the names in the directory.
std::string SnapshotFileName(const std::vector<std::string>& dirNames);

// The names of the entries of a directory ("." = the working directory);
// empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);

// A 24-bit BMP file of a width x height image. `rows` holds the image bottom
// row first, each row width blue, green, red byte triples, padded to a
// multiple of four bytes (GL_PACK_ALIGNMENT 4 with GL_BGR gives exactly this).
std::vector<uint8_t> EncodeBMP24(int width, int height, const uint8_t* rows);

// Bytes in one padded BMP row of a 24-bit image.
inline int BMPRowBytes(int width) { return (width * 3 + 3) & ~3; }
