// Code-page translation between the ten code pages of the suite.
#pragma once
