// The compiled-chunk writer: every multi-byte field little-endian, spelled
// out byte by byte so the output is the same on any host.

#include "scriptvm/vm_chunk.h"

#include <cstring>

namespace svm {

namespace {

// Collects small fields so the writer sees a few larger pieces.
struct Output {
  explicit Output(ChunkDumper* dumper) : d(dumper) {}
  ChunkDumper* d;
  unsigned char staged[256];
  size_t len = 0;

  void Flush() {
    // Once status is nonzero, later flushes and direct writes are skipped, so the first writer
    // failure is the one Dump returns; the staging buffer empties either way.
    if (len > 0 && d->status == 0) d->status = d->writer(d->L, staged, len, d->data);
    len = 0;
  }
  void Bytes(const void* p, size_t n) {
    // Pieces that fit in the space left are staged; a larger one first flushes what is staged,
    // keeping output order, then goes to the writer directly.
    if (n <= sizeof staged - len) {
      std::memcpy(staged + len, p, n);
      len += n;
      return;
    }
    Flush();
    if (n > 0 && d->status == 0) d->status = d->writer(d->L, p, n, d->data);
  }
  void Byte(uint8_t b) { Bytes(&b, 1); }
  void U32(uint32_t v) {
    // Low byte first, whatever the host order: 0x01020304 gives the bytes 04 03 02 01.
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    Bytes(b, 4);
  }
  void Int(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Number(lua_Number n) {
    uint32_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    U32(bits);
  }
  // Size (length + 1) and the bytes with their terminating zero; size 0 for
  // an absent string.
  void String(const StringObject* s) {
    if (s == nullptr) {
      U32(0);
      return;
    }
    // "ab" gives size 3, then the bytes 'a', 'b' and the zero; the loader's ReadString takes size
    // 0 as the absent string.
    U32(s->len + 1);
    Bytes(s->data(), s->len + 1);
  }
};

void DumpConstant(Output* out, const TaggedValue* k) {
  switch (k->tt) {
    case TBoolean:
      out->Byte(TBoolean);
      out->Byte(k->v.b ? 1 : 0);
      break;
    case TNumber:
      out->Byte(TNumber);
      out->Number(k->v.n);
      break;
    case TString:
      out->Byte(TString);
      out->String(StrValue(k));
      break;
    default: out->Byte(TNil); break; // constants are nil, booleans, numbers and strings only
  }
}

void DumpFunction(Output* out, const FunctionPrototype* f, const StringObject* enclosingSource) {
  // A function sharing its parent's source writes it as absent; the loader's ReadFunction puts the
  // enclosing source back, so nested functions don't repeat it.
  out->String(f->source == enclosingSource ? nullptr : f->source);
  // Fields go in exactly the order ReadFunction reads them; a change here must be matched there.
  out->Int(f->lineDefined);
  out->Int(f->lastLineDefined);
  out->Byte(f->nups);
  out->Byte(f->numParams);
  out->Byte(f->isVararg);
  out->Byte(f->maxStackSize);
  out->Int(f->sizeCode);
  for (int32_t i = 0; i < f->sizeCode; ++i) out->U32(f->code[i]);
  out->Int(f->sizeK);
  for (int32_t i = 0; i < f->sizeK; ++i) DumpConstant(out, &f->k[i]);
  out->Int(f->sizeP);
  for (int32_t i = 0; i < f->sizeP; ++i) DumpFunction(out, f->p[i], f->source);
  out->Int(f->sizeLineInfo);
  for (int32_t i = 0; i < f->sizeLineInfo; ++i) out->Int(f->lineInfo[i]);
  out->Int(f->sizeLocVars);
  for (int32_t i = 0; i < f->sizeLocVars; ++i) {
    out->String(f->locVars[i].name);
    out->Int(f->locVars[i].startPc);
    out->Int(f->locVars[i].endPc);
  }
  out->Int(f->sizeUpvalueNames);
  for (int32_t i = 0; i < f->sizeUpvalueNames; ++i) out->String(f->upvalueNames[i]);
}

} // namespace

int ChunkDumper::Dump(lua_State* L, const FunctionPrototype* p, lua_Writer writer, void* data) {
  // Status 0 means no writer call has failed yet.
  ChunkDumper d{L, writer, data, 0};
  Output out(&d);
  out.Bytes(kChunkHeader, kChunkHeaderSize);
  DumpFunction(&out, p, nullptr);
  // Without this final flush the last staged bytes, up to 256 of them, would never reach the
  // writer.
  out.Flush();
  return d.status;
}

} // namespace svm
