/*
 * Turns block numbers into file offsets behind an optional header, and keeps transfers on the
 * medium and writes in whole blocks. The read and write helpers do not check the medium's end, so
 * a caller limits the count with BlockBytesOnMedium first.
 */
#include "modules/dsk_module/block_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

int BlockBytesOnMedium(uint64_t mediumBlocks, uint32_t block, int bytes)
{
    if (bytes <= 0 || block >= mediumBlocks)
        return 0;
    // On a medium of 10 blocks, 1024 bytes from block 9 are cut to 512.
    uint64_t room = (mediumBlocks - block) * kImageBlockBytes;
    return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(bytes), room));
}

size_t ReadImageBlocks(ImageUnit& image, uint64_t headerBytes, uint32_t block, int n, void* buffer)
{
    uint64_t offset = headerBytes + static_cast<uint64_t>(block) * kImageBlockBytes;
    size_t got = image.Read(offset, buffer, static_cast<size_t>(n));
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(n) - got);
    return got;
}

bool WriteImageBlocks(ImageUnit& image, uint64_t headerBytes, uint32_t block, int n, const void* buffer)
{
    uint64_t offset = headerBytes + static_cast<uint64_t>(block) * kImageBlockBytes;
    // Rounds up to whole blocks: 700 bytes become 1024.
    size_t padded = (static_cast<size_t>(n) + kImageBlockBytes - 1) / kImageBlockBytes * kImageBlockBytes;
    if (padded == static_cast<size_t>(n))
        return image.Write(offset, buffer, padded);
    std::vector<uint8_t> whole(padded, 0);
    std::memcpy(whole.data(), buffer, static_cast<size_t>(n));
    return image.Write(offset, whole.data(), padded);
}
