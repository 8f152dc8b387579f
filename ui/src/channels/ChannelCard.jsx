// The channel card: head, actions, fields or the channel's sign-in panel, and
// the foot. The dashboard's "Add Channel" dialog hosts it with a "Channel
// Type" select (`variant` "dialog"); the wizard hosts it beside its own list.
import CatalogueField from '../components/CatalogueField.jsx';
import ExternalLink from '../components/ExternalLink.jsx';
import { CHANNELS } from '../catalog/channels.js';
import { visibleFields } from '../catalog/rules.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import { WEIXIN_ID, WEIXIN_INSTALLER_COMMAND, WEIXIN_LOGIN_COMMAND, ZALOUSER_LOGIN_COMMAND, channelSummary } from './rules.js';
import './channels.css';

// Platform hints, in both languages.
const HINTS = {
  imessageRemote: [
    'iMessage (Legacy) is macOS-only and cannot run on a remote Linux server.',
    'iMessage（旧版）仅支持 macOS，无法在远程 Linux 服务器上运行。',
  ],
  imessageLocal: [
    'iMessage (Legacy) is macOS-only. Use BlueBubbles when the current machine is not macOS.',
    'iMessage（旧版）仅支持 macOS。当前机器不是 macOS 时请使用 BlueBubbles。',
  ],
  bluebubbles: [
    'BlueBubbles itself must run on a signed-in macOS machine. The Tarnwick gateway can run locally or on a remote server and connect to that BlueBubbles server.',
    'BlueBubbles 本身必须运行在已登录的 macOS 机器上。Tarnwick 网关可以在本地或远程服务器上运行，并连接到该 BlueBubbles 服务器。',
  ],
  signal: [
    'Signal requires signal-cli on the gateway host. Configure the official Signal options here, then finish registration/login on that host if needed.',
    'Signal 需要在网关主机上安装 signal-cli。请在这里配置官方 Signal 选项，必要时再到该主机上完成注册或登录。',
  ],
  whatsapp: [
    'WhatsApp QR pairing must be completed on the machine that runs the Tarnwick gateway. This page can generate the official QR for the local machine or a remote Linux gateway.',
    'WhatsApp 扫码配对必须在运行 Tarnwick 网关的机器上完成。此页面可以为本机或远程 Linux 网关生成官方二维码。',
  ],
  zalouser: [
    'Zalo Personal uses the official Tarnwick plugin login flow. This app keeps the official command path and currently exposes the command entry instead of rendering its QR directly.',
    'Zalo 个人号使用 Tarnwick 官方插件登录流程。本应用保留官方命令方式，目前提供命令入口，而不直接显示其二维码。',
  ],
};

export function platformHint(channelId, platform, remote, language) {
  let hint = null;
  if (channelId === 'imessage' && platform !== 'macos') hint = remote ? HINTS.imessageRemote : HINTS.imessageLocal;
  else if (HINTS[channelId]) hint = HINTS[channelId];
  return hint ? hint[language === 'zh-CN' ? 1 : 0] : null;
}

// iMessage runs only where the gateway runs on macOS.
export const channelBlocked = (flow) => flow.channelId === 'imessage' && flow.platform !== 'macos';

function Field({ flow, field }) {
  return (
    <CatalogueField
      family="channel_provider"
      entryId={flow.channelId}
      field={field}
      settings={flow.settings}
      onChange={flow.setField}
      prefix="channel"
    />
  );
}

function QrPane({ children }) {
  const { t } = useI18n();
  return (
    <div className="channel-qr-pane">
      <span className="channel-qr-title">{t('app.qr_binding')}</span>
      {children}
    </div>
  );
}

function WeixinPanel({ flow, remote, hint }) {
  const { t } = useI18n();
  const { signIn } = flow;
  const mine = signIn.channel === WEIXIN_ID;
  const console_ = (mine && signIn.log) || (mine && signIn.message && t(signIn.message)) || t('app.weixin_waiting_for_console_output');
  let pane;
  if (mine && signIn.saved) pane = <div className="channel-qr-placeholder">{t('app.configuration_saved')}</div>;
  else if (mine && signIn.qrImage) pane = <img className="channel-qr-image" src={signIn.qrImage} alt={t('app.channel_qr_code')} />;
  else if (mine && signIn.waitingPlugin) pane = <div className="channel-qr-placeholder">{t('app.weixin_qr_placeholder_wait_plugin')}</div>;
  else pane = <div className="channel-qr-placeholder">{t('app.weixin_generating_qr_hint')}</div>;
  return (
    <div className="channel-sign-in-panel weixin">
      <div className="channel-sign-in-text">
        {hint && <p className="channel-hint">{hint}</p>}
        <p>{t('app.weixin_inline_login_hint')}</p>
        <p>{t('app.weixin_official_npx_install_hint')}</p>
        <code className="channel-command">{WEIXIN_INSTALLER_COMMAND}</code>
        {remote && <p>{t('app.weixin_remote_install_wait_hint')}</p>}
        <pre className="channel-console">{console_}</pre>
        <code className="channel-command">{WEIXIN_LOGIN_COMMAND}</code>
        <p>{t('app.weixin_terminal_fallback_hint')}</p>
      </div>
      <QrPane>
        {pane}
        {mine && signIn.loginUrl && !signIn.saved && <div className="channel-login-url mono">{signIn.loginUrl}</div>}
      </QrPane>
    </div>
  );
}

function WhatsAppPanel({ flow, hint }) {
  const { t } = useI18n();
  const { qr } = flow;
  const mine = qr.channel === flow.channelId;
  const official = t('app.use_the_official_tarnwick_qr_login_flow_from_this_page');
  return (
    <div className="channel-sign-in-panel whatsapp">
      <div className="channel-sign-in-text">
        <p>{t('app.this_channel_requires_plugin_installation')}</p>
        {hint && <p className="channel-hint">{hint}</p>}
        <p>{official}</p>
        <p>{t('app.no_required_fields_for_this_channel_enable_it_and_complete_pairing_runtime_setup_later')}</p>
        <p className={`channel-qr-message ${mine ? qr.status : ''}`.trim()}>{(mine && qr.message) || official}</p>
      </div>
      <QrPane>
        {mine && qr.image ? (
          <img className="channel-qr-image" src={qr.image} alt={t('app.channel_qr_code')} />
        ) : (
          <div className="channel-qr-placeholder">{t('app.weixin_generating_qr_hint')}</div>
        )}
      </QrPane>
    </div>
  );
}

export default function ChannelCard({ flow, variant = 'dialog', remote }) {
  const { language, t } = useI18n();
  const { entry, channelId, qr, signIn, save } = flow;
  const blocked = channelBlocked(flow);
  const hint = platformHint(channelId, flow.platform, remote, language);
  const busy = qr.status === 'starting' || qr.status === 'waiting' || (channelId === WEIXIN_ID && signIn.status === 'starting');
  const fields = visibleFields(entry, flow.settings);
  const summary = channelSummary(entry, flow.settings);
  const startingLabel = (running, label) => (running ? t('app.preparing_tarnwick_runtime') : t(label));
  return (
    <div className="channel-card">
      {variant === 'dialog' && (
        <label className="channel-field">
          <span className="channel-field-label">{t('app.channel_type')}</span>
          <select className="channel-type-select" value={channelId} onChange={(event) => flow.choose(event.target.value)}>
            {CHANNELS.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {t(candidate.label)}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="channel-card-head">
        <span className="channel-card-icon">{entry.icon}</span>
        <span className="channel-card-label">{t(entry.label)}</span>
        <ExternalLink href={entry.docsUrl} className="channel-card-docs">
          {t('app.provider_docs')}
        </ExternalLink>
        <span className="channel-card-actions">
          {channelId === WEIXIN_ID && (
            <button type="button" className="channel-action" disabled={busy || blocked} onClick={flow.weixinSignIn}>
              {startingLabel(signIn.channel === WEIXIN_ID && signIn.status === 'starting', 'app.generate_qr')}
            </button>
          )}
          {channelId === 'whatsapp' && (
            <>
              <button type="button" className="channel-action generate" disabled={busy || blocked} onClick={flow.generateQr}>
                {t('app.generate_qr')}
              </button>
              <button type="button" className="channel-action check" disabled={busy || blocked} onClick={() => flow.checkBinding()}>
                {t('app.check_binding')}
              </button>
              <button type="button" className="channel-action logout" disabled={busy || blocked} onClick={flow.logout}>
                {t('app.logout')}
              </button>
            </>
          )}
        </span>
      </div>
      <p className="channel-card-description">{t(entry.description)}</p>

      {channelId === WEIXIN_ID ? (
        <WeixinPanel flow={flow} remote={remote} hint={hint} />
      ) : channelId === 'whatsapp' ? (
        <WhatsAppPanel flow={flow} hint={hint} />
      ) : (
        <div className="channel-card-body">
          <div className="channel-summary">
            <span>
              {t('app.channel_object_name')}: <strong className="channel-object-name">{t(summary.objectName)}</strong>
            </span>
            <span>
              {t('app.channel_conversation_id')}: <strong className="channel-conversation-id">{summary.conversationId}</strong>
            </span>
          </div>
          {entry.pluginRequired && <p className="channel-hint">{t('app.this_channel_requires_plugin_installation')}</p>}
          {hint && <p className="channel-hint platform">{hint}</p>}
          {fields.length > 0 ? (
            <div className="channel-fields">
              {fields.map((field) => (
                <Field key={field.key} flow={flow} field={field} />
              ))}
            </div>
          ) : (
            <p className="channel-hint">{t('app.no_required_fields_for_this_channel_enable_it_and_complete_pairing_runtime_setup_later')}</p>
          )}
          {channelId === 'zalouser' && (
            <div className="channel-login-command">
              <span className="channel-field-label">{t('app.official_login_command')}</span>
              <button type="button" className="channel-action" disabled={signIn.status === 'starting' || blocked} onClick={flow.terminalSignIn}>
                {startingLabel(signIn.channel === channelId && signIn.status === 'starting', 'app.sign_in')}
              </button>
              <code className="channel-command">{ZALOUSER_LOGIN_COMMAND}</code>
              {signIn.channel === channelId && signIn.message && <p className={`channel-sign-in-message ${signIn.status}`}>{signIn.message}</p>}
            </div>
          )}
        </div>
      )}

      <div className="channel-card-foot">
        <span className={`channel-foot-pill${save.status === 'success' ? ' saved' : ''}`}>
          {save.status === 'success' ? t('app.configuration_saved') : t('app.connection_not_tested')}
        </span>
        <span className={`channel-save-message ${save.status}`}>{save.message || t('app.only_required_fields_are_shown_to_keep_setup_simple')}</span>
      </div>
    </div>
  );
}
