// Text of PowerPoint 97-2003 presentations (the "PowerPoint Document" stream).
#pragma once

namespace varnolis::dorothy {

class TOle2File;
class TTextSink;

// Puts the document's text into `sink` and returns true; returns false when the file holds
// no readable PowerPoint document (stream missing, damaged beyond use or encrypted).
bool ExtractPowerPointText(const TOle2File& file, TTextSink& sink);

}  // namespace varnolis::dorothy
