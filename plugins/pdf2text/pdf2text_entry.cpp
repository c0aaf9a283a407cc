// pdf2text.so: the exported entry point of the PDF converter.
#include "pdf_text.h"

// Writes the text of the PDF `src` to `out` (Windows-1250, CR LF, about `max_words` words)
// and its properties to `info`; `mode` is accepted for compatibility and not used. Returns 0
// on success.
extern "C" __attribute__((visibility("default"))) int pdf2text_Ehe(const char* src, const char* out,
                                                                   int mode, int max_words,
                                                                   char* info, int info_size) {
  (void)mode;
  return varnolis::pdf2text::ConvertPdf(src, out, max_words, info, info_size);
}
