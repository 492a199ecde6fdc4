// The program's version as the shell reports it; a page outside the program says so.

import { useEffect, useState } from 'react';
import { appVersion, isInApp } from '../bridge';

export function useAppVersion(): string {
  const [version, setVersion] = useState('браузер');
  useEffect(() => {
    if (isInApp())
      appVersion().then((v) => {
        if (v) setVersion(v);
      });
  }, []);
  return version;
}
