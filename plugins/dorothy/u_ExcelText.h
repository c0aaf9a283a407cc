// Text of Excel workbooks (the BIFF8 or BIFF5 "Workbook"/"Book" stream).
#pragma once

namespace varnolis::dorothy {

class TOle2File;
class TTextSink;

// Puts the document's text into `sink` and returns true; returns false when the file holds
// no readable Excel document (stream missing, damaged beyond use or encrypted).
bool ExtractExcelText(const TOle2File& file, TTextSink& sink);

}  // namespace varnolis::dorothy
