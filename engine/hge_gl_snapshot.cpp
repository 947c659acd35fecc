// hge_gl_snapshot.cpp: screenshot naming and BMP encoding (see hge_gl_snapshot.h).
#include "engine/hge_gl_snapshot.h"

#include <dirent.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstring>
#include <set>

// Chooses a free screenshot name from a list of names and builds a BMP file in memory, leaving the
// writing to the caller.
std::string SnapshotFileName(const std::vector<std::string>& dirNames) {
    std::set<std::string> names(dirNames.begin(), dirNames.end());
    int count = 0;
    for (const std::string& n : names)
        if (fnmatch("shot???.bmp", n.c_str(), 0) == 0) count++;
    char name[32];
    // With shot000.bmp and shot002.bmp present the count is 2, that name is taken, and the result
    // is shot003.bmp. From 1000 on the number simply takes four digits.
    for (int i = count;; i++) {
        snprintf(name, sizeof name, "shot%03d.bmp", i);
        if (!names.count(name)) return name;
    }
}

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) out.emplace_back(e->d_name);
    closedir(d);
    return out;
}

namespace {
// Writes low byte first, as BMP requires, whatever the byte order of the machine.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (v >> (8 * i)) & 0xFF;
}
}  // namespace

std::vector<uint8_t> EncodeBMP24(int width, int height, const uint8_t* rows) {
    const uint32_t kHeaders = 14 + 40;
    // A width of 3 needs 9 bytes, padded to 12 a row; rows must hold height times that, since the
    // copy below reads it all.
    uint32_t imageBytes = static_cast<uint32_t>(BMPRowBytes(width)) * height;
    std::vector<uint8_t> out(kHeaders + imageBytes, 0);
    uint8_t* h = out.data();
    // BITMAPFILEHEADER
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, kHeaders + imageBytes);
    Put32(h + 10, kHeaders);
    // BITMAPINFOHEADER: positive height = rows bottom up, 1 plane, 24 bits,
    // no compression, 2835 pixels a metre (72 dpi).
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<uint32_t>(width));
    Put32(h + 22, static_cast<uint32_t>(height));
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    Put32(h + 34, imageBytes);
    Put32(h + 38, 2835);
    Put32(h + 42, 2835);
    memcpy(h + kHeaders, rows, imageBytes);
    return out;
}
