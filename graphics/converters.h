// the record converters
#pragma once
