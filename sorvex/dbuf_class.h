// A heap byte block of a size fixed at construction, with 16 spare bytes past its end.
#pragma once

#include <cstdint>

class DBufClass {
public:
    explicit DBufClass(int size);
    virtual uint8_t* GetData();
    virtual int GetSize();
    virtual ~DBufClass();

    DBufClass(const DBufClass&) = delete;
    DBufClass& operator=(const DBufClass&) = delete;

private:
    int size_;
    uint8_t* data_;
};
