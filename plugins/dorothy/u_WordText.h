// Text of Word 97-2003 documents (the "WordDocument" stream and its table stream).
#pragma once

namespace varnolis::dorothy {

class TOle2File;
class TTextSink;

// Puts the document's text into `sink` and returns true; returns false when the file holds
// no readable Word document (stream missing, damaged beyond use or encrypted).
bool ExtractWordText(const TOle2File& file, TTextSink& sink);

}  // namespace varnolis::dorothy
