// The temporary file beside the SIM file, in the output's directory (place.directory): unnamed
// (O_TMPFILE) where the file system makes one and the process can name it at the end, so that
// no one else can open it and a killed run leaves nothing; else named ".NAME.tmp-XXXXXX" with
// mode 0600, recorded for the interrupt clean-up as it appears. And the name an unnamed one
// takes just before it is put in place.
#pragma once

#include <string>

#include "app/system/replaced_output.hpp"

namespace ihex2sim {

// 0, EOPNOTSUPP where a named one must do instead, or the error. The kernel gives it a new
// file's mode or default ACL itself.
int create_unnamed_temporary(output_file& output);

// 0, or the error.
int create_named_temporary(output_file& output);

// Gives the unnamed temporary file a name beside the SIM file: the SIM name itself where that
// is still free and the file is new (nothing to rename then), else a fresh temporary name,
// given in linked. 0, or the error.
int link_unnamed(const output_file& output, std::string& linked);

}  // namespace ihex2sim
