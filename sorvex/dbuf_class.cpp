/*
 * Allocates the block and owns it until destruction; a negative size counts as 0, leaving just the
 * spare bytes.
 */
#include "sorvex/dbuf_class.h"

#include <cstddef>

namespace {
constexpr size_t kSpareBytes = 16;
}

DBufClass::DBufClass(int size)
    : size_(size < 0 ? 0 : size), data_(new uint8_t[static_cast<size_t>(size_) + kSpareBytes])
{
}

uint8_t* DBufClass::GetData()
{
    return data_;
}

int DBufClass::GetSize()
{
    return size_;
}

DBufClass::~DBufClass()
{
    delete[] data_;
}
