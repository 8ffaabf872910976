/*
 * Builds and tears down the state that the crawl data model shares. Both constructors end in
 * Create, which fills the owning pointers in a fixed order, and the destructor empties them in the
 * opposite order after stopping the meta-data pusher. Between those two points ClearStorages can
 * empty the duplicate storages without replacing the storage objects. The main domain and the
 * subdomain flag are set through static calls on THashedURL, so they belong to the process and not
 * to one model.
 */
#include "model/page_model.h"

#include <stdexcept>
#include <vector>

#include "foundation/disposer.h"
#include "foundation/lightweight_event.h"
#include "model/anchors.h"
#include "model/hashed_url.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/meta_data_pusher.h"
#include "model/nodes_writer.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"

namespace kes {

namespace {

// A null factory selects StoredVocabularyFactory; otherwise the given factory makes every
// vocabulary, whatever its prefix.
std::unique_ptr<IModelVocabulary> MakeVocabulary(TVocabularyFactory f, const std::string& prefix) {
    if (f) return f(prefix);
    return StoredVocabularyFactory(prefix);
}
}  // namespace

TPageModel::TPageModel() : TPageModel(Options{}) {}

TPageModel::TPageModel(const Options& options) {
    Create(options);
}

void TPageModel::Create(const Options& o) {
    ProjectSelfLinks = std::make_unique<TSelfLinks>();
    CanonicalStats = std::make_unique<TStats>();
    PlainStats = std::make_unique<TStats>();
    ProjectAnchors = std::make_unique<TAnchors>();

    StatusVocabulary = MakeVocabulary(o.vocabularyFactory, "status");
    ContentTypeVocabulary = MakeVocabulary(o.vocabularyFactory, "content");
    ServerVocabulary = MakeVocabulary(o.vocabularyFactory, "server");
    SimpleContentTypeVocabulary = MakeVocabulary(o.vocabularyFactory, "");
    RobotsTextVocabulary = MakeVocabulary(o.vocabularyFactory, "");

    ContentHashStorage = std::make_unique<THashedStorage>();
    ContentHashStorageRC = std::make_unique<THashedStorage>();
    TitleStorage = std::make_unique<THashedStorage>();
    TitleStorageRC = std::make_unique<THashedStorage>();
    DescriptionStorage = std::make_unique<THashedStorage>();
    DescriptionStorageRC = std::make_unique<THashedStorage>();
    H1Storage = std::make_unique<THashedStorage>();
    H1StorageRC = std::make_unique<THashedStorage>();

    // The pusher gets the model by reference and its thread can run as soon as Start is called, so
    // the storages must already exist here. With startMetaDataPusher false the object is still
    // made, only not started.
    MetaDataPusher = std::make_unique<TMetaDataPusher>(*this);
    if (o.startMetaDataPusher) MetaDataPusher->Start();

    NodesWriterFinishedEvent = std::make_unique<TLightweightEvent>();
    InMemoryLinkList = std::make_unique<TSharedLinkList>();
    InMemoryNodeLinkRows = std::make_unique<TNodeLinkRows>();
}

TPageModel::~TPageModel() {
    // Reverse order; the pusher's thread ends before the storages it files into go.
    if (MetaDataPusher) MetaDataPusher->Stop();
    InMemoryNodeLinkRows.reset();
    InMemoryLinkList.reset();
    NodesWriterFinishedEvent.reset();
    MetaDataPusher.reset();
    H1StorageRC.reset();
    H1Storage.reset();
    DescriptionStorageRC.reset();
    DescriptionStorage.reset();
    TitleStorageRC.reset();
    TitleStorage.reset();
    ContentHashStorageRC.reset();
    ContentHashStorage.reset();
    RobotsTextVocabulary.reset();
    SimpleContentTypeVocabulary.reset();
    ServerVocabulary.reset();
    ContentTypeVocabulary.reset();
    StatusVocabulary.reset();
    ProjectAnchors.reset();
    PlainStats.reset();
    CanonicalStats.reset();
    ProjectSelfLinks.reset();
    // These two settings would outlive the model, so they are put back for the next one created in
    // the same process.
    THashedURL::SetMainDomain({});
    THashedURL::SetSubdomainsInternal(false);
    ProjectRootURL.clear();
    PagesTableName.clear();
}

void TPageModel::ClearStorages() {
    // A large project's keys take long to free: each storage is emptied at once by exchanging
    // its contents with a new one, and the old contents are freed on the disposer's thread.
    auto taken = std::make_shared<std::vector<std::unique_ptr<THashedStorage>>>();
    for (THashedStorage* s :
         {ContentHashStorage.get(), ContentHashStorageRC.get(), TitleStorage.get(), TitleStorageRC.get(),
          DescriptionStorage.get(), DescriptionStorageRC.get(), H1Storage.get(), H1StorageRC.get()}) {
        auto old = std::make_unique<THashedStorage>();
        {
            // The lock covers only the exchange: the new storage is allocated before it and the
            // old contents are handed on after it. One storage is locked at a time, so another may
            // still hold its keys while this one is already empty.
            TStorageLock g(*s);
            s->SwapContents(*old);
        }
        taken->push_back(std::move(old));
    }
    // The shared pointer keeps the lambda copyable, which a captured vector of unique_ptr would
    // not be.
    DisposeApart([taken = std::move(taken)]() mutable { taken.reset(); });
}

void TPageModel::SetCurrentProjectDomain(const std::string& siteKey, bool subdomainsInternal) {
    THashedURL::SetMainDomain(siteKey);
    THashedURL::SetSubdomainsInternal(subdomainsInternal);
}

}  // namespace kes
