// screenshot_image.h: a screenshot or reference image read into RGB bytes,
// top row first, through stb_image (the engine's BMP screenshots and PNG
// files alike). For the test programs that look at what the test bed drew.
//
// Holds stb_image's implementation (static): include it in one source file
// of a program.
#pragma once

#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // top row first
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

inline bool ReadImage(const std::string& path, Image& image) {
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (!data) return false;
    image.rgb.assign(data, data + size_t(image.width) * image.height * 3);
    stbi_image_free(data);
    return true;
}
