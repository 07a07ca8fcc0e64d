// geometry and number helpers
#pragma once
