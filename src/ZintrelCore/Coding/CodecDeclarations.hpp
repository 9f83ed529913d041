// The names a type's codec declaration needs: a header that declares Codec<T> for its types and
// defines the two functions elsewhere includes this; the sources that define or use codecs include
// Serialization.hpp.
#pragma once

namespace zintrel {

// One specialisation per serialisable type:
//   static void encode(Encoder&, const T&);   static T decode(const Decoder&);
template <class T>
struct Codec;

class Encoder;
class Decoder;

}  // namespace zintrel
