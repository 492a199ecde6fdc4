// The notice of a newer signed release, above every page once the splash has left.

import { Download, LoaderCircle, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText, invoke, isInApp } from '../bridge';
import { tr } from '../i18n/lang';
import { DOWNLOAD_PAGE_URL } from './links';
import {
  installFailure,
  planAtMount,
  recordCheck,
  snoozeVersion,
  statusView,
  UPDATE_CHECK_DELAY_MS,
  versionLabel,
  type UpdateInfo,
  type UpdateStatus,
} from './updateNotice';

export interface UpdateBannerProps {
  onOpen(url: string): void;
}

export function UpdateBanner({ onOpen }: UpdateBannerProps) {
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [status, setStatus] = useState<UpdateStatus>('none');

  useEffect(() => {
    if (!isInApp()) return;
    const plan = planAtMount(Date.now());
    if (!plan.check) {
      setInfo(plan.offer);
      return;
    }
    let alive = true;
    const timer = setTimeout(() => {
      invoke('update_check', {}).then(
        (reply) => {
          const offer = recordCheck(reply, Date.now());
          if (alive) setInfo(offer);
        },
        () => {},
      );
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, []);

  if (!info) return null;

  const view = statusView(status);
  const install = () => {
    setStatus('work');
    // on success the program installs and exits; only a refusal comes back
    invoke('update_install', {}).then(
      () => {},
      (e: unknown) => setStatus(installFailure(errorText(e))),
    );
  };
  const close = () => {
    snoozeVersion(info.version, Date.now());
    setInfo(null);
  };

  return (
    <div className="upd" role="status">
      <Download className="upd-ic" size={18} aria-hidden="true" />
      <div className="upd-body">
        <div className="upd-title">
          {tr('Вышло обновление', 'Update is out')} <span className="upd-ver">{versionLabel(info.version)}</span>
        </div>
        <p className={`upd-text${status !== 'none' && status !== 'work' ? ' is-err' : ''}`}>{view.text}</p>
        <div className="upd-btns">
          {view.update && (
            <button type="button" className="btn btn-main btn-sm" disabled={status === 'work'} onClick={install}>
              {status === 'work' ? (
                <>
                  <LoaderCircle className="upd-spin" size={15} aria-hidden="true" />
                  {tr('Обновляем', 'Updating')}
                </>
              ) : (
                tr('Обновить', 'Update')
              )}
            </button>
          )}
          {view.site && (
            <button type="button" className="btn btn-sm upd-site" onClick={() => onOpen(DOWNLOAD_PAGE_URL)}>
              {tr('С сайта', 'From site')}
            </button>
          )}
        </div>
      </div>
      {view.close && (
        <button type="button" className="upd-x" aria-label={tr('Закрыть', 'Close')} onClick={close}>
          <X size={16} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
