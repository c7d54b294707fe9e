// The licence reader that every DRAK program carries: the same program file, started as a child
// process with a hidden first argument, reads the product database and writes the values to
// its standard output (MdbReaderProtocol.h). A crash or a hang of the database engine then ends
// the child, not the program that asked; and a copied program file is complete on its own.
#pragma once

#include <optional>

namespace drak {

// The hidden first argument that makes a program the licence reader:
//   PROGRAM --drak-licentielezer DATABASE TABLE COLUMN
inline constexpr const char* kLicenceReaderArgument = "--drak-licentielezer";

// Called first thing in every main(). When the first argument is kLicenceReaderArgument, reads
// as asked and returns the reader's exit code, which main() returns at once; otherwise returns
// nothing and the program goes on. Either way it records that this program can be started as
// the reader: ReadLicenceNumbers refuses to start a program that never called this, which
// would start itself again and again instead of reading.
std::optional<int> RunLicenceReaderIfAsked(int argc, char** argv);

// Whether RunLicenceReaderIfAsked was called in this process.
bool LicenceReaderAvailable();

}  // namespace drak
