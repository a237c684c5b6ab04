// Resources compiled into the executable. The build generates the table
// (generated/resource_data.cpp) from the asset generator's output.
#pragma once

struct EmbeddedResource {
    int id;
    const unsigned char* bytes;  // a whole .bmp file: file header, info header, pixels
    unsigned int size;
};

extern const EmbeddedResource embeddedResources[];
extern const int embeddedResourceCount;
