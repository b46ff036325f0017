/*
 * Remembers texture map results within a shading context, in a plain list searched from the front.
 * An entry is keyed by map and kind, so one map can hold a colour, a single value and a vector
 * side by side. Each is stored as an AColor: a single value in r, a vector in r, g and b.
 */
#include <imtl.h>

const ShadeContext::Entry* ShadeContext::find(Texmap* map, Kind kind) const
{
    for (const Entry& entry : cache_) {
        if (entry.map == map && entry.kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}

void ShadeContext::put(Texmap* map, Kind kind, const AColor& value)
{
    for (Entry& entry : cache_) {
        if (entry.map == map && entry.kind == kind) {
            // Overwriting in place keeps one entry per key.
            entry.value = value;
            return;
        }
    }
    cache_.push_back({map, kind, value});
}

BOOL ShadeContext::GetCache(Texmap* map, AColor& colour)
{
    const Entry* entry = find(map, Kind::Colour);
    // On a miss the caller's variable is left untouched.
    if (entry != nullptr) {
        colour = entry->value;
    }
    return entry != nullptr;
}

BOOL ShadeContext::GetCache(Texmap* map, float& value)
{
    const Entry* entry = find(map, Kind::Mono);
    if (entry != nullptr) {
        value = entry->value.r;
    }
    return entry != nullptr;
}

BOOL ShadeContext::GetCache(Texmap* map, Point3& value)
{
    const Entry* entry = find(map, Kind::Vector);
    if (entry != nullptr) {
        value = Point3(entry->value.r, entry->value.g, entry->value.b);
    }
    return entry != nullptr;
}

void ShadeContext::PutCache(Texmap* map, const AColor& colour) { put(map, Kind::Colour, colour); }
void ShadeContext::PutCache(Texmap* map, float value) { put(map, Kind::Mono, AColor(value, 0, 0, 0)); }
void ShadeContext::PutCache(Texmap* map, const Point3& value) { put(map, Kind::Vector, AColor(value.x, value.y, value.z, 0)); }
