#pragma once

// Root of the framework's reference objects (dictionary, collection, pair, file item, memory block)
// and of the wrapper classes built on them. A Variant holds any object derived from it and can hand
// it back as any of its base classes.
class Object
{
public:
    Object() = default;
    virtual ~Object() = default;

protected:
    Object(const Object &) = default;
    Object &operator=(const Object &) = default;
};
