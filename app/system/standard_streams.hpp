// The standard streams as the run found them. A stream the caller closed is noted, and its
// number taken by a file that stands for nothing (on Windows only noted), so that no file the
// run opens lands on it and no message meant for stderr ends up in a SIM file.
#pragma once

namespace ihex2sim {

struct standard_streams {
    bool input_closed = false;
    bool output_closed = false;
    bool error_closed = false;

    bool closed(int stream) const {
        return (stream == 0 && input_closed) || (stream == 1 && output_closed) ||
               (stream == 2 && error_closed);
    }
};

standard_streams claim_standard_streams();

}  // namespace ihex2sim
