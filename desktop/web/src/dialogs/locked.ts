// Whether the run configuration editor's fields are read-only: only while
// its own save or copy runs, whose answer replaces the draft. Text fields
// turn read-only rather than disabled, so the one being edited keeps its
// focus; the other controls are disabled.

import { createContext } from 'react';

export const FieldsLocked = createContext(false);
