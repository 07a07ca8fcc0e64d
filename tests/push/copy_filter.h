// A test filter main that copies the intermediate file to the output through the file
// layer. Host options steer it:
//   READ=n      bytes asked of each read (default 4096)
//   EXTRA=n     reads made after the end of the input, as a reader that reads ahead does
//   PROGRESS    reports the percent of the input read to the host after every read; an
//               answer of -1 ends the conversion with 13
//   LOG=path    writes the size of every read, one a line
#pragma once

int copy_filter_main(int argc, char** argv);
