import './instances/instances.css';
import { useEffect, useState } from 'react';
import { useI18n } from '../i18n/I18nContext.jsx';
import {
  actionKey,
  cardAddress,
  checkLine,
  findRecordForCard,
  isOnline,
  isUninstalled,
  statusTextKey,
} from './instances/cards.js';

function InstanceCard({ card, record, menuOpen, onOpen, onToggleMenu, onDelete }) {
  const { language, t } = useI18n();
  const online = isOnline(card);
  const statusText = t(statusTextKey(card, record));
  const statusWord = typeof card.status === 'string' ? card.status.toLowerCase() : '';
  return (
    <article className="card instance-card" data-card-id={card.id} onClick={() => onOpen(card)}>
      <div className={`card-cover ${card.theme ?? ''}`.trim()}>
        <span className={`status ${statusWord}`.trim()}>{statusText}</span>
        <span className="card-id">
          {t('app.id')}: {card.id}
        </span>
      </div>
      <div className="card-body">
        <h3 className="card-title">{t(card.title ?? '')}</h3>
        <div className="card-status-line">
          <span>{t('app.status')}</span>
          <span className={online ? 'card-status-dot online' : 'card-status-dot'} aria-hidden="true" />
          <span className="card-status-text">{statusText}</span>
        </div>
        <div className="card-check">{checkLine(record, t, language)}</div>
        <div className="card-line card-address">🧩 {cardAddress(card, record)}</div>
        <div className="card-line card-location">📍 {t(card.location ?? '')}</div>
        <div className="card-actions">
          <button
            type="button"
            className={online ? 'connect' : 'wake'}
            onClick={(event) => {
              event.stopPropagation();
              onOpen(card);
            }}
          >
            {t(actionKey(card, record))}
          </button>
          <div className="card-menu-anchor" onClick={(event) => event.stopPropagation()}>
            <button
              type="button"
              className="gear"
              aria-label="⚙"
              aria-expanded={menuOpen}
              onClick={() => onToggleMenu(card.id)}
            >
              ⚙
            </button>
            {menuOpen && (
              <div className="card-menu" role="menu">
                <button type="button" role="menuitem" className="card-menu-delete" onClick={() => onDelete(card)}>
                  {t('app.delete')}
                </button>
              </div>
            )}
          </div>
        </div>
      </div>
    </article>
  );
}

// The start page: one card per instance record, newest first, and the add card.
export default function InstancesPage({ records, onOpenCard, onAskReinstall, onAskDelete, onAddInstance }) {
  const { t } = useI18n();
  const [menuCardId, setMenuCardId] = useState(null);

  // An open menu closes on any click elsewhere in the window.
  useEffect(() => {
    if (menuCardId === null) return undefined;
    const close = () => setMenuCardId(null);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [menuCardId]);

  const cards = records.map((record) => record?.card).filter((card) => card && typeof card === 'object');

  const open = (card) => {
    setMenuCardId(null);
    const record = findRecordForCard(records, card);
    if (isUninstalled(card, record)) onAskReinstall(card, record);
    else onOpenCard(card);
  };

  return (
    <section className="instances-page">
      <header className="hero">
        <div className="hero-text">
          <h1>{t('app.wicks_manager')}</h1>
          <p>{t('app.easily_manage_your_wicks')}</p>
        </div>
        <button type="button" className="add-btn" onClick={onAddInstance}>
          {t('app.plus_add_new_wicks')}
        </button>
      </header>
      <div className="grid">
        {cards.map((card) => (
          <InstanceCard
            key={card.id}
            card={card}
            record={findRecordForCard(records, card)}
            menuOpen={menuCardId === card.id}
            onOpen={open}
            onToggleMenu={(id) => setMenuCardId((current) => (current === id ? null : id))}
            onDelete={(target) => {
              setMenuCardId(null);
              onAskDelete(target);
            }}
          />
        ))}
        <button type="button" className="card add-card" onClick={onAddInstance}>
          <span className="add-card-plus">＋</span>
          <span className="add-card-title">{t('app.add_new_wick')}</span>
          <span className="add-card-text">{t('app.deploy_a_new_node_or_connect_existing_hardware')}</span>
        </button>
      </div>
    </section>
  );
}
