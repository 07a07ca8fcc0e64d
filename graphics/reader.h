// the graphics reader core and the record parsers
#pragma once
