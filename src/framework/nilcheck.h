#pragma once

#include "framework/exceptions.h"

// Access to an object that may be nil: returns *p, or raises NilObjectException when p is null.
// Works with raw pointers, std::shared_ptr, std::unique_ptr, QPointer and std::optional.
//
//     checked(item).Exists()       // instead of item->Exists()
template<typename P> decltype(auto) checked(P &&p)
{
    if (!p)
        throw NilObjectException();
    return *std::forward<P>(p);
}
