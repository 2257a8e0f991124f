// Whole 512-byte blocks on an image whose medium size counts blocks (HD, DW).
#pragma once

#include "modules/dsk_module/image_unit.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kImageBlockBytes = 512;

// The bytes of a transfer that fit before the medium's end, in whole blocks; 0 for a
// block at or beyond the end or a count of 0 or less.
int BlockBytesOnMedium(uint64_t mediumBlocks, uint32_t block, int bytes);

// Reads n bytes from the block (after headerBytes); what the file does not hold reads
// as zeros. The bytes the file gave.
size_t ReadImageBlocks(ImageUnit& image, uint64_t headerBytes, uint32_t block, int n, void* buffer);

// Writes n bytes to the block, padded with zeros to a whole block; false when the file
// could not be written.
bool WriteImageBlocks(ImageUnit& image, uint64_t headerBytes, uint32_t block, int n, const void* buffer);
